#pragma once

#include <filesystem>

// What each Qt program does for itself at start, once for all of them.
namespace lanternfig::DesktopProgram {

// Before the QGuiApplication exists: with a display set and no platform
// chosen by the user, run on X11 (xcb), under Wayland through XWayland. Only
// X11 lets a program place its own windows (the panels) and keep one below
// the others (the widget).
void chooseXcbWhenDisplaySet();

// Before the first Qt Quick window: unless the user chose a backend
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND), views are drawn by the CPU. Small
// panels that mostly sit still need no graphics driver: loading one (with
// its shader compiler) costs far more memory than the views themselves, and
// on a machine without a GPU its software rasteriser costs more time too.
void chooseSoftwareSceneGraph();

// This process's executable (/proc/self/exe); empty when it cannot be read.
std::filesystem::path ownExecutable();

}  // namespace lanternfig::DesktopProgram
