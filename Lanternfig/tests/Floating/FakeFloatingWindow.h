/*
 * Keeps in plain public fields what the code under test asks of a window, and lets a test write
 * the same fields to set the scene. A frame from setFrame or dragTo is stored first and then
 * reported through onMoved within the same call, so a listener that reads frame() sees the new
 * value. Changes of opacity and visibility report nothing, and after writing the active field a
 * test must tell the controller itself.
 */
#pragma once

// A floating window and a set of screens the controller tests drive by hand.

#include <functional>
#include <optional>
#include <vector>

#include "Floating/FloatingWindow.h"

namespace lanternfig::testing {

class FakeFloatingWindow : public FloatingWindow {
public:
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame, bool animated) override {
        frame_ = frame;
        lastFrameAnimated = animated;
        if (onMoved) onMoved();  // a real window reports its own moves too
    }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void bringToFront() override { ++broughtToFront; }
    bool isVisible() const override { return visible; }
    bool isActive() const override { return active; }
    void setOpacity(double opacity, bool animated) override {
        opacity_ = opacity;
        lastOpacityAnimated = animated;
    }
    double opacity() const override { return opacity_; }

    // The user dragged the window there.
    void dragTo(const Rect& frame) {
        frame_ = frame;
        if (onMoved) onMoved();
    }

    Rect frame_;
    bool visible = false;
    int broughtToFront = 0;
    bool active = false;
    double opacity_ = 1;
    bool lastFrameAnimated = false;
    bool lastOpacityAnimated = false;
    std::function<void()> onMoved;
};

class FakeScreens : public ScreenSource {
public:
    std::vector<Rect> screens() const override { return list; }
    std::optional<Rect> mainScreen() const override {
        // The first entry of the list counts as the main screen, so the order in which a test
        // lists its screens matters.
        if (list.empty()) return std::nullopt;
        return list.front();
    }
    Point pointer() const override { return pointerAt; }

    std::vector<Rect> list;
    Point pointerAt{-10000, -10000};
};

}  // namespace lanternfig::testing
