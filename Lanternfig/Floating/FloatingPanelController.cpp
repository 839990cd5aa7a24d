/*
 * Keeps one window, its saved state and its opacity in step. Opening fits a frame to the current
 * screens, places the window, sets its opacity without a fade, shows it and then records it as
 * open. Moves by the user are saved as they are reported and the end of a drag snaps the panel,
 * while moves made here raise a flag so they are not taken for the user's. Pointer, focus, prompt
 * and settings changes end in updateGhost, which works the opacity out again from all of them.
 */
#include "FloatingPanelController.h"

#include "Panel/GhostMode.h"
#include "Panel/PanelGeometry.h"
#include "Settings/SettingsStore.h"

namespace lanternfig {

FloatingPanelController::FloatingPanelController(SettingsStore& settings, std::shared_ptr<ScreenSource> screens,
                                                 WindowFactory makeWindow, QObject* parent)
    : QObject(parent), settings_(settings), screens_(std::move(screens)), makeWindow_(std::move(makeWindow)) {
    // The fade settings change from the panel's own toggle and from the settings window.
    connect(&settings_, &SettingsStore::floatingChanged, this, [this] { updateGhost(true); });
}

FloatingPanelController::~FloatingPanelController() = default;

Size FloatingPanelController::defaultSize() const {
    return settings_.density() == Density::cards ? PanelGeometry::cardsDefaultSize : PanelGeometry::compactDefaultSize;
}

void FloatingPanelController::open(std::optional<Point> topLeft) {
    if (!window_) window_ = makeWindow_();
    // A factory that gives no window leaves the saved state and the signal untouched; the next
    // open asks it again.
    if (!window_) return;
    const Rect frame = PanelGeometry::restore(settings_.floating().frame, topLeft, defaultSize(),
                                              PanelGeometry::minimumSize, screens_->screens(), screens_->mainScreen());
    setFrameFromCode(frame, false);
    // Read before show(), which would make it true: opening a panel that is already open then
    // emits nothing.
    const bool wasOpen = isOpen();
    // Worked out from the frame about to show, since the window may not have reported the pointer
    // there yet; the edges count as inside.
    const Point pointer = screens_->pointer();
    pointerInside_ = pointer.x >= frame.minX() && pointer.x <= frame.maxX() && pointer.y >= frame.minY() &&
                     pointer.y <= frame.maxY();
    // Its opacity is right before it shows: it never flashes opaque, then fades.
    updateGhost(false);
    window_->show();
    settings_.updateFloating([&](FloatingPanelState& state) {
        state.isOpen = true;
        state.frame = frame;
    });
    if (!wasOpen) emit openChanged();
}

void FloatingPanelController::close() {
    const bool wasOpen = isOpen();
    if (window_) window_->hide();
    // Written even when there is no window, so a saved open flag is cleared; the frame stays for
    // the next open.
    settings_.updateFloating([](FloatingPanelState& state) { state.isOpen = false; });
    if (wasOpen) emit openChanged();
}

void FloatingPanelController::toggle(std::optional<Point> popoverTopLeft) {
    if (isOpen()) {
        close();
    } else {
        detachFrom(popoverTopLeft);
    }
}

bool FloatingPanelController::bringToFront() {
    if (!isOpen()) return false;
    // isOpen() has already ruled out a null window_.
    window_->bringToFront();
    return true;
}

void FloatingPanelController::restoreAtLaunch() {
    const FloatingPanelState& state = settings_.floating();
    if (state.isOpen && state.reopenAtLaunch) {
        open();
        return;
    }
    settings_.updateFloating([](FloatingPanelState& saved) { saved.isOpen = false; });
}

void FloatingPanelController::pointerChanged(bool inside) {
    pointerInside_ = inside;
    updateGhost(true);
}

void FloatingPanelController::activeChanged() { updateGhost(true); }

void FloatingPanelController::moved() {
    if (programmaticMove_ || !window_) return;
    userMoved_ = true;
    saveFrame(window_->frame());
}

// A release that ends no drag (a click on the background) leaves the panel
// where it stands, even near an edge it was never snapped to.
void FloatingPanelController::dragFinished() {
    if (!window_ || !userMoved_) return;
    // Cleared before the snap, so a second release without a new move does nothing.
    userMoved_ = false;
    const Rect current = window_->frame();
    const Rect target = PanelGeometry::snap(current, screens_->screens(), PanelGeometry::snapThreshold,
                                            PanelGeometry::snapInset);
    if (!(target == current)) setFrameFromCode(target, !reduceMotion_);
    // The target is saved rather than the window's frame, which an animated move may not have
    // reached yet.
    saveFrame(target);
}

void FloatingPanelController::resizeFinished() {
    if (window_) saveFrame(window_->frame());
}

void FloatingPanelController::screensChanged() {
    if (!isOpen()) return;
    const Rect current = window_->frame();
    // The current size stands in for the default one, and no corner is given, since the panel is
    // already placed.
    const Rect target = PanelGeometry::restore(current, std::nullopt, current.size, PanelGeometry::minimumSize,
                                               screens_->screens(), screens_->mainScreen());
    if (!(target == current)) setFrameFromCode(target, true);
    saveFrame(target);
}

void FloatingPanelController::setHasPrompt(bool on) {
    hasPrompt_ = on;
    updateGhost(true);
}

void FloatingPanelController::updateGhost(bool animated) {
    if (!window_) return;
    const FloatingPanelState& state = settings_.floating();
    const double target =
        GhostMode::alpha(state.ghostEnabled, pointerInside_, window_->isActive(), hasPrompt_, state.ghostOpacity);
    if (target == window_->opacity()) return;
    window_->setOpacity(target, animated && !reduceMotion_);
}

void FloatingPanelController::setFrameFromCode(const Rect& frame, bool animated) {
    // Covers the moves reported while setFrame runs; one reported after it returns counts as the
    // user's.
    programmaticMove_ = true;
    window_->setFrame(frame, animated);
    programmaticMove_ = false;
}

void FloatingPanelController::saveFrame(const Rect& frame) {
    settings_.updateFloating([&](FloatingPanelState& state) { state.frame = frame; });
}

}  // namespace lanternfig
