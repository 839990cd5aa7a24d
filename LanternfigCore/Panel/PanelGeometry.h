#pragma once

#include <optional>
#include <vector>

#include "Panel/ScreenGeometry.h"

// Where the floating panel goes: which screen a frame belongs to, fitting a
// frame into a screen, snapping to screen edges after a drag, and the frame to
// reopen with. Screens are the visible frames (without bars and docks) in the
// system's order. Pure and total: no window system needed.
namespace lanternfig::PanelGeometry {

// How close (points) an edge must come to snap, and the gap kept after snapping.
inline constexpr double snapThreshold = 20;
inline constexpr double snapInset = 8;
// Sizes the panel opens with, per list density, and the smallest it may be.
inline constexpr Size compactDefaultSize{470, 440};
inline constexpr Size cardsDefaultSize{420, 440};
inline constexpr Size minimumSize{400, 160};
// Gap between a panel in its default place and the screen's top and right edges.
inline constexpr double defaultMargin = 12;

// The screen with the largest overlap (the earlier one on a tie); when none
// overlaps, the screen nearest to the frame's centre. Nothing without screens.
std::optional<Rect> screen(const Rect& frame, const std::vector<Rect>& screens);

// The frame shrunk to the screen's size and moved the least distance that
// puts it inside.
Rect clamp(const Rect& frame, const Rect& screen);

// A frame of `size` (at most the screen's) `margin` points from the screen's
// right and top edges.
Rect defaultFrame(Size size, const Rect& screen, double margin);

// Moves the frame onto the inset lines of its screen when an edge is within
// `threshold` of them; the size never changes and the result is not clamped.
Rect snap(const Rect& frame, const std::vector<Rect>& screens, double threshold, double inset);

// The frame to open the panel with: the saved frame when at least a quarter
// of it (grown to `minSize`) lies on a screen, else a frame hanging from
// `preferredTopLeft`, else the default place on the main screen.
Rect restore(const std::optional<Rect>& saved, const std::optional<Point>& preferredTopLeft, Size defaultSize,
             Size minSize, const std::vector<Rect>& screens, const std::optional<Rect>& mainScreen);

}  // namespace lanternfig::PanelGeometry
