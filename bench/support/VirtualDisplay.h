#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProcessFigures.h"

typedef struct _XDisplay Display;

namespace lanternfig::bench {

// A private X server (Xvfb on a free display number) with a stand-in
// system tray: this object owns the tray's selection, so the application
// finds a tray at start and opens no panel by itself. Clicks and keys go
// through XTEST, as a person's would arrive.
class VirtualDisplay {
public:
    static constexpr int minimumPanelSide = 64;

    // Throws std::runtime_error when Xvfb does not come up.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"
    const std::string& name() const { return name_; }
    std::string environmentEntry() const { return "DISPLAY=" + name_; }

    struct Frame {
        unsigned long window = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Shown top-level windows of panel size whose WM_CLASS names `program`.
    std::vector<Frame> shownPanelsOf(const std::string& program);
    // From now on every top-level window mapped on this display is noted,
    // however briefly it shows: a look now and then would miss a panel that
    // opened and closed between two looks.
    void noteMappings();
    // Panel-sized top-level windows mapped since noteMappings() or the last
    // call whose WM_CLASS names `program`, with their size when mapped. A
    // window already gone cannot be asked its class and is counted too (only
    // the program under test makes windows on this display).
    std::vector<Frame> panelsMappedOf(const std::string& program);
    // A click of the first button at (x, y); the pointer then leaves for the
    // screen's far corner, away from every panel.
    void click(int x, int y);
    // Gives `window` the keyboard focus, as a window manager does when a
    // person clicks it, and types the key of an X keysym name ("Escape").
    void typeInto(unsigned long window, const std::string& keysymName);

private:
    std::optional<OwnedChild> server_;
    std::string name_;
    Display* display_ = nullptr;
    // The last place and size of each top-level window, from its creation
    // and configure events.
    std::map<unsigned long, Frame> frames_;
};

}  // namespace lanternfig::bench
