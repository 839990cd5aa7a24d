#include "PopoverPlacement.h"

#include <algorithm>

namespace lanternfig::PopoverPlacement {

namespace {

// QRect's own centre leans one pixel up and left.
QPoint middleOf(const QRect& rect) { return {rect.x() + rect.width() / 2, rect.y() + rect.height() / 2}; }

}  // namespace

QRect place(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect available) {
    // The icon sits in a panel, outside the available area; a tray that
    // reports an empty rectangle knows nothing, and counts as none.
    const bool useIcon = trayIcon && trayIcon->isValid();
    const QRect anchor = useIcon ? *trayIcon : QRect(pointer, QSize(1, 1));
    const int width = std::min(size.width(), available.width());
    const int height = std::min(size.height(), available.height());

    const bool below = middleOf(anchor).y() < middleOf(available).y();
    int y = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - height;
    int x = middleOf(anchor).x() - width / 2;
    x = std::clamp(x, available.left(), available.right() + 1 - width);
    y = std::clamp(y, available.top(), available.bottom() + 1 - height);
    return {x, y, width, height};
}

}  // namespace lanternfig::PopoverPlacement
