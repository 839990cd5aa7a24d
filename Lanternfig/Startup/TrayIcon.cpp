#include "Startup/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include "AppIcon.h"
#include "Startup/StatusNotifierItem.h"
#include "Themes/Themes.h"

namespace lanternfig {

TrayIcon::TrayIcon(const std::string& themeID, QObject* parent)
    : QObject(parent), mark_(productMark(themeID)), trayAtStart_(QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_.setIcon(mark_);
    icon_.setToolTip(QString::fromLatin1(toolTip));
    menu_.addAction(QStringLiteral("Show Lanternfig"), this, &TrayIcon::panelRequested);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Lanternfig"), this, &TrayIcon::quitRequested);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit panelRequested();
    });
    icon_.show();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (trayAtStart_ || !bus.isConnected()) return;
    // A panel that starts later, or a watcher whose first tray registers later.
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(StatusNotifierItem::watcherService), bus,
                                       QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayIcon::trayAppeared);
    // From any sender: naming the watcher's service would have Qt look up its
    // owner with a blocking call on its own thread, which aborts the process
    // when the bus has just gone. A stranger's signal costs one registration
    // at most, and only with the watcher.
    bus.connect(QString(), StatusNotifierItem::watcherPath, StatusNotifierItem::watcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(trayAppeared()));
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::trayAppeared() {
    if (!item_) {
        item_ = std::make_unique<StatusNotifierItem>(mark_, QString::fromLatin1(toolTip));
        connect(item_.get(), &StatusNotifierItem::activated, this, &TrayIcon::panelRequested);
        connect(item_.get(), &StatusNotifierItem::contextMenuRequested, this,
                [this](int x, int y) { menu_.popup(QPoint(x, y)); });
        // One icon per tray: an XEmbed copy would show twice where a bridge
        // forwards XEmbed icons to the new tray.
        icon_.hide();
    }
    item_->registerWithWatcher();
}

QIcon TrayIcon::productMark(const std::string& themeID) { return AppIcon::icon(Themes::theme(themeID)); }

void TrayIcon::setThemeID(const std::string& themeID) {
    mark_ = productMark(themeID);
    icon_.setIcon(mark_);
    if (item_) item_->setIcon(mark_);
}

}  // namespace lanternfig
