#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace lanternfig::PopoverPlacement {

// Gap between the popover and the tray icon or pointer it opens from.
inline constexpr int gap = 6;

// Where the popover opens, in the window system's coordinates (y down): next
// to the tray icon when the tray reports where it is, else next to the
// pointer; below its anchor when the anchor sits in the upper half of the
// available area, above it otherwise; centred on it across, and always moved
// (and if need be shrunk) inside `available`, the free area of the anchor's
// screen.
QRect place(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect available);

}  // namespace lanternfig::PopoverPlacement
