#pragma once

// How opaque the floating panel is while it fades out of the way.
namespace lanternfig::GhostMode {

// The opacities a faded panel may take, both ends included.
inline constexpr double minimumOpacity = 0.2;
inline constexpr double maximumOpacity = 0.9;
inline constexpr double defaultOpacity = 0.4;

// 1 while the panel is in use (pointer inside, key window, a prompt shown) or
// fading is off; else the chosen opacity limited to the range above.
double alpha(bool enabled, bool pointerInside, bool isKeyWindow, bool hasPrompt, double ghostOpacity);

}  // namespace lanternfig::GhostMode
