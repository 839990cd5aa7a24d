#pragma once

class QWindow;

// What a window asks of an X11 window manager. Each does nothing on other
// window systems.
namespace lanternfig::X11WindowHints {

// Puts the window on every workspace (_NET_WM_DESKTOP 0xFFFFFFFF): as a
// property before it is mapped, and as a request to the window manager
// after.
void showOnAllDesktops(QWindow& window);
// Keeps the window out of the task bar and the pager, below other windows
// and on every workspace (the desktop widget). Call after the native window
// exists and before it is shown; the toolkit keeps these states when it
// maps the window.
void keepOnDesktop(QWindow& window);
// Whether windows are placed by us: only X11 lets an application do that.
bool canPlaceWindows();
// Whether a compositing manager draws the windows: without one (a bare X11
// window manager), a window's transparent pixels show black and its
// opacity is ignored. True on other window systems, which always composite.
bool compositorRuns();

}  // namespace lanternfig::X11WindowHints
