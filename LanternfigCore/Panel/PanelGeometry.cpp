/*
 * Picks the screen a panel frame belongs to and works out the frame's place on it, as plain
 * functions over rectangles whose y grows upwards. Snapping and reopening both ask for the screen
 * first, by overlap and then by distance, and measure against its edges. Reopening tries the saved
 * frame, then the preferred corner, then the default corner, and returns the first that can be
 * used.
 */
#include "Panel/PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace lanternfig::PanelGeometry {

namespace {

double distanceToScreen(double cx, double cy, const Rect& screen) {
    // At most one of the two differences is positive, so an axis on which the point lies within
    // the screen adds 0.
    double dx = std::max({0.0, screen.minX() - cx, cx - screen.maxX()});
    double dy = std::max({0.0, screen.minY() - cy, cy - screen.maxY()});
    return std::sqrt(dx * dx + dy * dy);
}

Size atLeast(Size size, Size minimum) {
    return {std::max(size.width, minimum.width), std::max(size.height, minimum.height)};
}

// The position of one axis after snapping: `low`/`high` are the frame's edges,
// the screen's edges are moved in by the inset. The low side wins a tie.
double snapAxis(double position, double low, double high, double length, double screenLow, double screenHigh,
                double threshold, double inset) {
    double lowDistance = std::abs(low - (screenLow + inset));
    double highDistance = std::abs(high - (screenHigh - inset));
    // With a screen from 0 to 1000, inset 8 and threshold 20, a low edge at 25 is 17 from the line
    // at 8 and snaps there; at 29 it is 21 away and stays.
    if (std::min(lowDistance, highDistance) > threshold) return position;
    if (highDistance < lowDistance) return screenHigh - inset - length;
    return screenLow + inset;
}

}  // namespace

std::optional<Rect> screen(const Rect& frame, const std::vector<Rect>& screens) {
    if (screens.empty()) return std::nullopt;
    const Rect* best = &screens.front();
    double bestOverlap = best->overlapArea(frame);
    for (const auto& candidate : screens) {
        double overlap = candidate.overlapArea(frame);
        if (overlap > bestOverlap) {
            best = &candidate;
            bestOverlap = overlap;
        }
    }
    // Frames that miss every screen, or only touch one, have overlap 0 and are placed by the
    // distance of their centre instead.
    if (bestOverlap > 0) return *best;

    double cx = frame.minX() + frame.width() / 2;
    double cy = frame.minY() + frame.height() / 2;
    best = &screens.front();
    double bestDistance = distanceToScreen(cx, cy, *best);
    for (const auto& candidate : screens) {
        double distance = distanceToScreen(cx, cy, candidate);
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return *best;
}

Rect clamp(const Rect& frame, const Rect& screen) {
    double width = std::min(frame.width(), screen.width());
    double height = std::min(frame.height(), screen.height());
    // The width is already cut to the screen's, so the upper limit is not below minX and the outer
    // min cannot push the frame out on the left. On a screen from 0 to 1000, a frame at 900 that
    // is 300 wide moves to 700.
    double x = std::min(std::max(frame.minX(), screen.minX()), screen.maxX() - width);
    double y = std::min(std::max(frame.minY(), screen.minY()), screen.maxY() - height);
    return {x, y, width, height};
}

Rect defaultFrame(Size size, const Rect& screen, double margin) {
    double width = std::min(size.width, screen.width());
    double height = std::min(size.height, screen.height());
    return {screen.maxX() - width - margin, screen.maxY() - height - margin, width, height};
}

Rect snap(const Rect& frame, const std::vector<Rect>& screens, double threshold, double inset) {
    auto target = screen(frame, screens);
    if (!target) return frame;
    double x = snapAxis(frame.minX(), frame.minX(), frame.maxX(), frame.width(), target->minX(), target->maxX(),
                        threshold, inset);
    double y = snapAxis(frame.minY(), frame.minY(), frame.maxY(), frame.height(), target->minY(), target->maxY(),
                        threshold, inset);
    return {x, y, frame.width(), frame.height()};
}

Rect restore(const std::optional<Rect>& saved, const std::optional<Point>& preferredTopLeft, Size defaultSize,
             Size minSize, const std::vector<Rect>& screens, const std::optional<Rect>& mainScreen) {
    std::optional<Rect> fallback = mainScreen;
    if (!fallback && !screens.empty()) fallback = screens.front();
    // Without a screen there is nothing to fit into, so the saved frame is returned as it is, even
    // if empty.
    if (!fallback) return saved.value_or(Rect{{0, 0}, defaultSize});

    if (saved && saved->width() > 0 && saved->height() > 0) {
        Size grown = atLeast(saved->size, minSize);
        // Growing keeps the top left corner: a saved frame at y 100 with height 100 and a minimum
        // height of 160 keeps its top at 200 and starts at 40.
        Rect frame{saved->minX(), saved->maxY() - grown.height, grown.width, grown.height};
        if (auto target = screen(frame, screens)) {
            // The earlier check on the saved size keeps this area above zero. A frame 400 wide
            // with 100 of it on the screen at full height has a share of exactly 0.25 and is
            // accepted.
            if (target->overlapArea(frame) / frame.area() >= 0.25) return clamp(frame, *target);
        }
    }

    Size size = atLeast(defaultSize, minSize);
    if (preferredTopLeft) {
        Rect frame{preferredTopLeft->x, preferredTopLeft->y - size.height, size.width, size.height};
        if (auto target = screen(frame, screens)) return clamp(frame, *target);
    }
    return defaultFrame(size, *fallback, defaultMargin);
}

}  // namespace lanternfig::PanelGeometry
