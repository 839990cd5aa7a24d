#include "PopoverWindow.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include "Panel/PanelContentModel.h"
#include "PopoverPlacement.h"
#include "QmlWindow.h"
#include "ViewMemory.h"

namespace lanternfig {

PopoverWindow::PopoverWindow(QQmlEngine& engine, PanelContentModel& content, ProgramTheme* theme, QObject* parent)
    : QObject(parent), engine_(engine), content_(content), theme_(theme) {
    awaitingFocus_.setSingleShot(true);
    awaitingFocus_.setInterval(regainFocusMs);
    connect(&awaitingFocus_, &QTimer::timeout, this, [this] {
        heldFocus_ = true;  // as good as: from now on a change of focus closes it
        focusChanged();
    });
    closedLife_.setSingleShot(true);
    closedLife_.setInterval(ViewMemory::closedWindowLife);
    connect(&closedLife_, &QTimer::timeout, this, [this] {
        if (!window_ || window_->isVisible()) return;
        window_.reset();
        ViewMemory::giveBack(engine_);
    });
}

// The window is made when it is wanted and goes a while after it closes:
// an application whose popover stays closed holds none of its views, its
// rows or their pictures (most of what a shown popover costs).
QQuickWindow* PopoverWindow::quickWindow() {
    if (window_ || failedToLoad_) return window_.get();
    window_.reset(QmlWindow::fromModule(engine_, QStringLiteral("Lanternfig.Popover"), QStringLiteral("PopoverWindow"),
                                        {{"content", QVariant::fromValue<QObject*>(&content_)}}, theme_,
                                        ProgramTheme::Surface::translucent));
    if (!window_) {
        failedToLoad_ = true;
        return nullptr;
    }
    connect(window_.get(), SIGNAL(dismissed()), this, SLOT(close()));
    // The list grows and shrinks while it shows: the popover stays by its anchor and on the screen.
    connect(window_.get(), &QWindow::heightChanged, this, [this] {
        if (window_->isVisible()) place();
    });
    connect(window_.get(), &QWindow::activeChanged, this, &PopoverWindow::focusChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, window_.get(), [this] { focusChanged(); });
    return window_.get();
}

PopoverWindow::~PopoverWindow() = default;

// A click anywhere else takes the focus away: the popover goes. A menu the
// popover opened (a row's context menu) takes the focus too, and the
// popover stays under it; it goes if the focus then moves on to another
// program rather than back to it.
void PopoverWindow::focusChanged() {
    if (!window_ || !window_->isVisible() || QApplication::activePopupWidget()) return;
    if (window_->isActive()) {
        heldFocus_ = true;
        regainingFocus_.invalidate();
        awaitingFocus_.stop();
        return;
    }
    if (regainingFocus_.isValid() && regainingFocus_.elapsed() < regainFocusMs) return;
    // Not focused yet since it opened, the popover may hear of a change
    // that takes nothing from it: the window system's late word of the
    // focus it lost when it last closed, or another window of ours taking
    // the focus just before the popover's own arrives. Closed at once, it
    // vanished before it ever showed; it goes only if it still lacks the
    // focus a moment later.
    if (!heldFocus_) {
        if (!awaitingFocus_.isActive()) awaitingFocus_.start();
        return;
    }
    lostFocus_.start();
    close();
}

bool PopoverWindow::isOpen() const { return window_ && window_->isVisible(); }

void PopoverWindow::open(std::optional<QRect> trayIcon) {
    closedLife_.stop();
    if (!quickWindow()) return;
    trayIcon_ = trayIcon;
    pointer_ = QCursor::pos();
    // Laid out first: the passes since it last showed changed its rows and
    // its height, and it is placed by that height.
    if (!window_->isVisible()) {
        heldFocus_ = false;
        awaitingFocus_.stop();
        content_.startAnew();
        QmlWindow::layOut(*window_);
    }
    place();
    window_->show();
    window_->raise();
    window_->requestActivate();
    content_.shown();
}

void PopoverWindow::place() {
    const QPoint anchor = trayIcon_ && trayIcon_->isValid() ? trayIcon_->center() : pointer_;
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize wanted(window_->width(), window_->height());
    const QRect placed = PopoverPlacement::place(wanted, trayIcon_, pointer_, screen->availableGeometry(),
                                                 keepClear_ ? keepClear_() : std::nullopt);
    if (placed != window_->geometry()) window_->setGeometry(placed);
}

void PopoverWindow::keepThrough(const std::function<void()>& change) {
    if (!isOpen()) {
        change();
        return;
    }
    regainingFocus_.start();
    change();
    window_->requestActivate();
}

void PopoverWindow::close() {
    if (!window_ || !window_->isVisible()) return;
    window_->hide();
    awaitingFocus_.stop();
    closedLife_.start();
}

// A click on the tray icon while the popover shows first takes the focus
// from it (closing it), then activates the icon: that click meant "close".
void PopoverWindow::toggle(std::optional<QRect> trayIcon) {
    if (!isOpen() && lostFocus_.isValid() && lostFocus_.elapsed() < 300) return;
    if (isOpen()) {
        close();
    } else {
        open(trayIcon);
    }
}

}  // namespace lanternfig
