/*
 * Reads the screens and the pointer from Qt afresh at each call and mirrors them about one line,
 * the primary screen's bottom edge, so frames and pointer can be compared.
 */
#include "QtScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "ScreenCoordinates.h"

namespace lanternfig {

double QtScreens::flipLine() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return 0;
    // The full geometry, not the available area, so a dock that changes size does not shift the
    // origin.
    const QRect whole = primary->geometry();
    // QRect::bottom() would be one less.
    return whole.y() + whole.height();
}

std::vector<Rect> QtScreens::screens() const {
    std::vector<Rect> list;
    const double line = flipLine();
    for (const QScreen* screen : QGuiApplication::screens()) {
        list.push_back(ScreenCoordinates::fromWindowSystem(screen->availableGeometry(), line));
    }
    return list;
}

std::optional<Rect> QtScreens::mainScreen() const {
    const QScreen* main = QGuiApplication::primaryScreen();
    if (!main && !QGuiApplication::screens().isEmpty()) main = QGuiApplication::screens().front();
    if (!main) return std::nullopt;
    return ScreenCoordinates::fromWindowSystem(main->availableGeometry(), flipLine());
}

Point QtScreens::pointer() const { return ScreenCoordinates::pointFromWindowSystem(QCursor::pos(), flipLine()); }

}  // namespace lanternfig
