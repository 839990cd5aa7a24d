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
//
// `keepClear` is a window the popover must not hide (the floating panel):
// when the place above would cover it, the popover moves beside it (left,
// right, below or above, the nearest that is free), and only when no such
// place fits on the screen does it take the one that covers least of it.
QRect place(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect available,
            std::optional<QRect> keepClear = std::nullopt);

}  // namespace lanternfig::PopoverPlacement
