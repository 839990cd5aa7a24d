#pragma once

#include <optional>
#include <vector>

#include "Panel/ScreenGeometry.h"

namespace lanternfig {

// The floating panel's window as its controller sees it. Frames are in the
// panel geometry's coordinates (points, y growing upwards); the one real
// implementation converts from the window system's at this boundary.
class FloatingWindow {
public:
    virtual ~FloatingWindow() = default;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame, bool animated) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Above the other windows, with the keyboard focus.
    virtual void bringToFront() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isActive() const = 0;
    virtual void setOpacity(double opacity, bool animated) = 0;
    virtual double opacity() const = 0;
};

// The screens the panel may stand on, and the pointer.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // The available area of every screen (without panels and docks), in order.
    virtual std::vector<Rect> screens() const = 0;
    // The primary screen's available area, else the first's.
    virtual std::optional<Rect> mainScreen() const = 0;
    virtual Point pointer() const = 0;
};

}  // namespace lanternfig
