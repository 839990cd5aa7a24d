#pragma once

class QWindow;

namespace lanternfig::DesktopWindowHints {

// Asks an X11 window manager to keep `window` out of the task bar and the
// pager, below other windows and on every workspace. Call after the native
// window exists and before it is shown; the toolkit keeps these states when
// it maps the window. Does nothing on other window systems.
void keepOnDesktop(QWindow& window);

}  // namespace lanternfig::DesktopWindowHints
