#pragma once

#include <filesystem>

// What each Qt program does for itself at start, once for all of them.
namespace lanternfig::DesktopProgram {

// Before the QGuiApplication exists: with a display set and no platform
// chosen by the user, run on X11 (xcb), under Wayland through XWayland. Only
// X11 lets a program place its own windows (the panels) and keep one below
// the others (the widget).
void chooseXcbWhenDisplaySet();

// This process's executable (/proc/self/exe); empty when it cannot be read.
std::filesystem::path ownExecutable();

}  // namespace lanternfig::DesktopProgram
