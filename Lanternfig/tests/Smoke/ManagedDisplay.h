#pragma once

// The test's X server (DISPLAY, from xvfb-run) with openbox managing it, as
// another client sees it: the windows the manager lists, which one it says
// is active, keys typed through XTEST as a person's arrive, and the requests
// a pager sends.
#include <QProcess>
#include <QString>

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace lanternfig::testing {

class ManagedDisplay {
public:
    struct Shown {
        unsigned long id = 0;
        int width = 0;
        int height = 0;
    };

    ManagedDisplay();
    ~ManagedDisplay();
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // Starts openbox with the system's default configuration (its own
    // configuration folder is `configHome`, empty); empty when it manages
    // the screen, else why not.
    std::string start(const QString& configHome);

    // The viewable windows the manager lists whose WM_CLASS names `program`.
    std::vector<Shown> shownWindowsOf(const std::string& program);
    bool isShown(unsigned long id);

    // Asks the manager to make `id` the active window, as a pager does, and
    // waits until it says it is.
    bool activate(unsigned long id);
    unsigned long activeWindow();

    // Presses the keys (X keysym names) in order and lets go of them in the other order.
    void typeChord(const std::vector<std::string>& keysymNames);
    // What a pager or a task bar sends to close a window.
    void closeAsAPager(unsigned long id);

private:
    unsigned long root() const;
    std::vector<unsigned long> property(unsigned long window, const char* name);
    void sendToRoot(unsigned long window, const char* type, const std::vector<long>& data);

    Display* display_;
    QProcess manager_;
};

}  // namespace lanternfig::testing
