#pragma once

class QWindow;

namespace lanternfig::X11WindowHints {

// Puts the window on every workspace (_NET_WM_DESKTOP 0xFFFFFFFF): as a
// property before it is mapped, and as a request to the window manager
// after. Does nothing off X11.
void showOnAllDesktops(QWindow& window);
// Whether windows are placed by us: only X11 lets an application do that.
bool canPlaceWindows();

}  // namespace lanternfig::X11WindowHints
