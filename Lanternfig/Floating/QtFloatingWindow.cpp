#include "QtFloatingWindow.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>

#include "Panel/PanelContentModel.h"
#include "Panel/PanelGeometry.h"
#include "QtScreens.h"
#include "ScreenCoordinates.h"
#include "QmlWindow.h"
#include "ViewMemory.h"
#include "X11WindowHints.h"

namespace lanternfig {

QtFloatingWindow::QtFloatingWindow(QQmlEngine& engine, PanelContentModel& content, ProgramTheme* theme,
                                   QObject* parent)
    : QObject(parent) {
    window_.reset(QmlWindow::fromModule(
        engine, QStringLiteral("Lanternfig.Floating"), QStringLiteral("FloatingPanelWindow"),
        {{"content", QVariant::fromValue<QObject*>(&content)}, {"host", QVariant::fromValue<QObject*>(this)}}, theme,
        ProgramTheme::Surface::translucent));
    if (!window_) return;
    window_->setMinimumSize(QSize(int(PanelGeometry::minimumSize.width), int(PanelGeometry::minimumSize.height)));
    ViewMemory::releaseWhenHidden(*window_);
    connect(window_.get(), &QWindow::activeChanged, this, &QtFloatingWindow::activeChanged);
    fade_.setTargetObject(window_.get());
    fade_.setPropertyName("opacity");
    fade_.setDuration(static_cast<int>(fadeDuration.count()));
}

QtFloatingWindow::~QtFloatingWindow() { fade_.stop(); }

Rect QtFloatingWindow::frame() const {
    if (!window_) return {};
    return ScreenCoordinates::fromWindowSystem(window_->geometry(), QtScreens::flipLine());
}

// Frames from the controller are applied at once: a window manager would
// fight a stream of moves, and the panel only jumps a few points when it snaps.
void QtFloatingWindow::setFrame(const Rect& frame, bool) {
    if (!window_) return;
    window_->setGeometry(ScreenCoordinates::toWindowSystem(frame, QtScreens::flipLine()).toRect());
}

void QtFloatingWindow::show() {
    if (!window_) return;
    // The passes since it last showed are laid out before its first frame.
    if (!window_->isVisible()) QmlWindow::layOut(*window_);
    if (!window_->handle()) window_->create();
    X11WindowHints::showOnAllDesktops(*window_);
    window_->show();
    X11WindowHints::showOnAllDesktops(*window_);
}

void QtFloatingWindow::hide() {
    if (window_) window_->hide();
}

void QtFloatingWindow::bringToFront() {
    if (!window_) return;
    window_->raise();
    window_->requestActivate();
}

bool QtFloatingWindow::isVisible() const { return window_ && window_->isVisible(); }
bool QtFloatingWindow::isActive() const { return window_ && window_->isActive(); }

void QtFloatingWindow::setOpacity(double opacity, bool animated) {
    if (!window_) return;
    fade_.stop();
    if (!animated) {
        window_->setOpacity(opacity);
        return;
    }
    fade_.setStartValue(window_->opacity());
    fade_.setEndValue(opacity);
    fade_.start();
}

// The value it is heading for, so a fade under way is not started again.
double QtFloatingWindow::opacity() const {
    if (!window_) return 1;
    if (fade_.state() == QAbstractAnimation::Running) return fade_.endValue().toDouble();
    return window_->opacity();
}

void QtFloatingWindow::dragTo(double x, double y) {
    if (!window_) return;
    window_->setPosition(int(x), int(y));
    emit movedByUser();
}

void QtFloatingWindow::resizeTo(double width, double height) {
    if (!window_) return;
    const QSize minimum = window_->minimumSize();
    window_->resize(std::max(minimum.width(), int(width)), std::max(minimum.height(), int(height)));
}

}  // namespace lanternfig
