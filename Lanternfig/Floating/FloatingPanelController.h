#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "FloatingWindow.h"
#include "Panel/FloatingPanelState.h"
#include "Panel/ScreenGeometry.h"
#include "Settings/Density.h"

namespace lanternfig {

class SettingsStore;

// The floating panel's behaviour over an abstract window: where it opens,
// snapping after the user's drag, remembering its frame, fading while the
// pointer is away, re-fitting when screens change and reopening at launch.
// Every frame it sets comes from the panel geometry rules, so it never opens
// off-screen. Lives on the GUI thread, as long as the application model.
class FloatingPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)

public:
    using WindowFactory = std::function<std::unique_ptr<FloatingWindow>()>;

    FloatingPanelController(SettingsStore& settings, std::shared_ptr<ScreenSource> screens, WindowFactory makeWindow,
                            QObject* parent = nullptr);
    ~FloatingPanelController() override;

    bool isOpen() const { return window_ && window_->isVisible(); }
    FloatingWindow* window() const { return window_.get(); }
    bool pointerInside() const { return pointerInside_; }

    // Opens the panel: at its saved frame when that is usable, else hanging
    // from `topLeft`, else in the default place on the main screen.
    void open(std::optional<Point> topLeft = std::nullopt);
    // Opens it where the popover stands (its top-left corner).
    void detachFrom(std::optional<Point> popoverTopLeft) { open(popoverTopLeft); }
    void close();
    void toggle(std::optional<Point> popoverTopLeft);
    // Raises the open panel and gives it the keyboard focus; false when it is closed.
    bool bringToFront();
    // Reopens the panel when it was open and should reopen; else records it closed.
    void restoreAtLaunch();
    void setReduceMotion(bool on) { reduceMotion_ = on; }

    // What the window reports.
    void pointerChanged(bool inside);
    void activeChanged();
    // The window moved (the controller's own moves are told apart).
    void moved();
    // The user let go of the panel after dragging it.
    void dragFinished();
    void resizeFinished();
    void screensChanged();
    // A stop card shows on this panel: it stays fully opaque meanwhile.
    void setHasPrompt(bool on);
    void updateGhost(bool animated);

signals:
    void openChanged();

private:
    void setFrameFromCode(const Rect& frame, bool animated);
    void saveFrame(const Rect& frame);
    Size defaultSize() const;

    SettingsStore& settings_;
    std::shared_ptr<ScreenSource> screens_;
    WindowFactory makeWindow_;
    std::unique_ptr<FloatingWindow> window_;
    bool pointerInside_ = false;
    bool hasPrompt_ = false;
    bool userMoved_ = false;
    bool programmaticMove_ = false;
    bool reduceMotion_ = false;
};

}  // namespace lanternfig
