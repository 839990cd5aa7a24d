#include "QtFloatingWindow.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "Panel/PanelContentModel.h"
#include "Panel/PanelGeometry.h"
#include "QtScreens.h"
#include "ScreenCoordinates.h"
#include "ThemeEnvironment.h"
#include "QmlWindow.h"
#include "ViewMemory.h"
#include "X11WindowHints.h"

namespace lanternfig {

QtFloatingWindow::QtFloatingWindow(QQmlEngine& engine, PanelContentModel& content, ProgramTheme* theme,
                                   QObject* parent)
    : QObject(parent), engine_(engine), content_(content), theme_(theme) {
    fade_.setPropertyName("opacity");
    fade_.setDuration(static_cast<int>(fadeDuration.count()));
    closedLife_.setSingleShot(true);
    closedLife_.setInterval(ViewMemory::closedWindowLife);
    connect(&closedLife_, &QTimer::timeout, this, &QtFloatingWindow::drop);
    make();
}

// The window is made when the panel shows and goes a while after it hides:
// a closed panel holds none of its views, rows or pictures. What the
// controller reads of a closed panel (frame, opacity) is kept here.
QQuickWindow* QtFloatingWindow::make() {
    if (window_ || failedToLoad_) return window_.get();
    window_.reset(QmlWindow::fromModule(
        engine_, QStringLiteral("Lanternfig.Floating"), QStringLiteral("FloatingPanelWindow"),
        {{"content", QVariant::fromValue<QObject*>(&content_)}, {"host", QVariant::fromValue<QObject*>(this)}}, theme_,
        ProgramTheme::Surface::translucent));
    if (!window_) {
        failedToLoad_ = true;
        return nullptr;
    }
    window_->setMinimumSize(QSize(int(PanelGeometry::minimumSize.width), int(PanelGeometry::minimumSize.height)));
    // The panel shows without taking the keyboard from the window that has
    // it (an X11 user time of 0 asks the window manager not to focus it);
    // it takes the focus when the user clicks into it.
    window_->setProperty("_q_showWithoutActivating", true);
    if (frame_) window_->setGeometry(*frame_);
    window_->setOpacity(opacity_);
    connect(window_.get(), &QWindow::activeChanged, this, &QtFloatingWindow::activeChanged);
    window_->installEventFilter(this);
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(window_.get());
    connect(environment, &ThemeEnvironment::lookChanged, this,
            [this, environment] { emit reduceMotionChanged(environment->reduceMotion()); });
    fade_.setTargetObject(window_.get());
    emit reduceMotionChanged(environment->reduceMotion());
    return window_.get();
}

void QtFloatingWindow::drop() {
    if (!window_ || window_->isVisible()) return;
    fade_.stop();
    fade_.setTargetObject(nullptr);
    frame_ = window_->geometry();
    opacity_ = window_->opacity();
    window_.reset();
    ViewMemory::giveBack(engine_);
}

QtFloatingWindow::~QtFloatingWindow() { fade_.stop(); }

// A close from the window manager is the panel's own close: left to Qt, the
// window would go while the controller still counted the panel open and its
// saved state said so, and the next launch would open it again.
bool QtFloatingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

Rect QtFloatingWindow::frame() const {
    const std::optional<QRect> geometry = window_ ? std::optional<QRect>(window_->geometry()) : frame_;
    if (!geometry) return {};
    return ScreenCoordinates::fromWindowSystem(*geometry, QtScreens::flipLine());
}

// Frames from the controller are applied at once: a window manager would
// fight a stream of moves, and the panel only jumps a few points when it snaps.
void QtFloatingWindow::setFrame(const Rect& frame, bool) {
    if (!make()) return;
    window_->setGeometry(ScreenCoordinates::toWindowSystem(frame, QtScreens::flipLine()).toRect());
}

void QtFloatingWindow::show() {
    closedLife_.stop();
    if (!make()) return;
    // Asked at every show: a compositor may have started or stopped since.
    if (const bool composited = X11WindowHints::compositorRuns(); composited != composited_) {
        composited_ = composited;
        emit compositedChanged();
    }
    ThemeEnvironment::forWindow(window_.get())->setForceOpaque(!composited_);
    // The passes since it last showed are laid out before its first frame.
    if (!window_->isVisible()) QmlWindow::layOut(*window_);
    if (!window_->handle()) window_->create();
    X11WindowHints::showOnAllDesktops(*window_);
    window_->show();
    X11WindowHints::showOnAllDesktops(*window_);
}

void QtFloatingWindow::hide() {
    if (!window_ || !window_->isVisible()) return;
    window_->hide();
    closedLife_.start();
}

void QtFloatingWindow::bringToFront() {
    if (!window_) return;
    window_->raise();
    window_->requestActivate();
}

bool QtFloatingWindow::isVisible() const { return window_ && window_->isVisible(); }
bool QtFloatingWindow::isActive() const { return window_ && window_->isActive(); }

void QtFloatingWindow::setOpacity(double opacity, bool animated) {
    if (!window_) {
        opacity_ = opacity;
        return;
    }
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
    if (!window_) return opacity_;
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
