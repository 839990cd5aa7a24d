#include "PopoverPlacement.h"

#include <algorithm>

namespace lanternfig::PopoverPlacement {

namespace {

// QRect's own centre leans one pixel up and left.
QPoint middleOf(const QRect& rect) { return {rect.x() + rect.width() / 2, rect.y() + rect.height() / 2}; }

int overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : both.width() * both.height();
}

QRect clampedInto(QRect rect, const QRect& available) {
    rect.moveLeft(std::clamp(rect.left(), available.left(), available.right() + 1 - rect.width()));
    rect.moveTop(std::clamp(rect.top(), available.top(), available.bottom() + 1 - rect.height()));
    return rect;
}

// The four places beside `clear`, each as near the wanted place as the screen allows.
QRect besides(const QRect& wanted, const QRect& clear, const QRect& available) {
    QRect left = wanted, right = wanted, below = wanted, above = wanted;
    left.moveRight(clear.left() - 1 - gap);
    right.moveLeft(clear.right() + 1 + gap);
    below.moveTop(clear.bottom() + 1 + gap);
    above.moveBottom(clear.top() - 1 - gap);
    QRect best;
    long bestCost = -1;
    for (const QRect& candidate : {left, right, below, above}) {
        const QRect placed = clampedInto(candidate, available);
        const QPoint moved = placed.topLeft() - wanted.topLeft();
        // Covering any of it costs more than the longest move across a screen.
        const long cost = long(overlap(placed, clear)) * 100000 + moved.manhattanLength();
        if (bestCost < 0 || cost < bestCost) {
            best = placed;
            bestCost = cost;
        }
    }
    return best;
}

}  // namespace

QRect place(QSize size, std::optional<QRect> trayIcon, QPoint pointer, QRect available,
            std::optional<QRect> keepClear) {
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
    const QRect wanted(x, y, width, height);
    if (!keepClear || !wanted.intersects(*keepClear)) return wanted;
    return besides(wanted, *keepClear, available);
}

}  // namespace lanternfig::PopoverPlacement
