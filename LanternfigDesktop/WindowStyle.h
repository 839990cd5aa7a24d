#pragma once

class QQuickWindow;

namespace lanternfig {

struct Theme;

// Gives a window the theme's colours where the window itself shows them:
// its clear colour (what shows before the first frame and around the
// content) and its icon in the theme's colours.
namespace WindowStyle {

void apply(QQuickWindow* window, const Theme& theme);

}  // namespace WindowStyle
}  // namespace lanternfig
