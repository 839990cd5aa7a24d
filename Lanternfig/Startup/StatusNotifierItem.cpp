/*
 * Puts the tray icon on the session bus as an object with its own name and tells the watcher about
 * it. The item holds the state and the registration; its adaptor is the face seen on the bus,
 * reading properties from the item and turning the tray's calls into the item's signals.
 * registerWithWatcher() claims the object and name once, and later calls only repeat the
 * registration. Icons are converted to the protocol's pixel format when set, not when the tray
 * asks.
 */
#include "Startup/StatusNotifierItem.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QImage>
#include <QtEndian>

#include <unistd.h>

#include <utility>

namespace lanternfig {

// Goes out as (iiay). The reading operator must take the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

// Goes out as (sa(iiay)ss), with the pixmap list nested inside.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

namespace {

// Each item of a process gets its own name, as the protocol asks; Qt's own
// tray icon numbers its names from 1, so these start far from it.
int nextItemNumber = 100;

}  // namespace

StatusNotifierItem::StatusNotifierItem(const QIcon& icon, const QString& title, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      serviceName_(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(nextItemNumber++)),
      title_(title),
      pixmaps_(pixmapsOf(icon)) {
    // QtDBus can send these types as properties only once they are registered, so this comes
    // before the object is exported.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    // Owned by the item as its child, which is where ExportAdaptors looks for it.
    new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!exported_) return;
    bus_.unregisterObject(itemPath);
    bus_.unregisterService(serviceName_);
}

bool StatusNotifierItem::registerWithWatcher() {
    if (!exported_) {
        // The object comes before the name, so whoever sees the name finds the object there. If
        // the name is refused the object is withdrawn, and the next call starts afresh.
        if (!bus_.registerObject(itemPath, this, QDBusConnection::ExportAdaptors)) return false;
        if (!bus_.registerService(serviceName_)) {
            bus_.unregisterObject(itemPath);
            return false;
        }
        exported_ = true;
    }
    if (registering_) {
        registerAgain_ = true;
    } else {
        sendRegistration();
    }
    // Says only that the object and name are held; the watcher's answer comes later and is not
    // reported.
    return true;
}

void StatusNotifierItem::sendRegistration() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    call.setAutoStartService(false);
    registering_ = true;
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(call, registrationPatience), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // An error or a timeout ends up here too, so registering_ cannot stay set for want of an
        // answer.
        finished->deleteLater();
        registering_ = false;
        // The flag is cleared before sending. Ten requests made during one wait therefore lead to
        // one more call, not ten.
        if (std::exchange(registerAgain_, false)) sendRegistration();
    });
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    pixmaps_ = pixmapsOf(icon);
    emit newIcon();
}

StatusNotifierPixmaps StatusNotifierItem::pixmapsOf(const QIcon& icon) {
    StatusNotifierPixmaps pixmaps;
    for (const QSize& size : icon.availableSizes()) {
        QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // ARGB32 rows have no padding at four bytes a pixel, so the loop fills the buffer exactly:
        // 22 by 22 pixels make 1936 bytes.
        QByteArray data(static_cast<qsizetype>(image.sizeInBytes()), Qt::Uninitialized);
        auto* out = reinterpret_cast<quint32*>(data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // Puts alpha first whatever the host's byte order: 0xFF102030 is sent as FF 10 20 30.
            for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
        }
        // The image's own size is sent, since the pixmap may differ from the size asked for.
        pixmaps.append({image.width(), image.height(), data});
    }
    return pixmaps;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {
    // Nothing is relayed by matching signal names; newIcon is passed on to NewIcon by hand below.
    setAutoRelaySignals(false);
    connect(item, &StatusNotifierItem::newIcon, this, &StatusNotifierItemAdaptor::NewIcon);
}

void StatusNotifierItemAdaptor::Activate(int, int) { emit item_->activated(); }

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) { emit item_->activated(); }

void StatusNotifierItemAdaptor::ContextMenu(int x, int y) { emit item_->contextMenuRequested(x, y); }

// Does nothing, but the slot must exist for the tray's call to be answered without an error.
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

}  // namespace lanternfig
