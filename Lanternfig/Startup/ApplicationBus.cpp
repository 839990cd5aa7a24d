/*
 * Claims the application's name on the session bus and keeps it while single connections come and
 * go. claim() exports the object and takes the name on the first connection, then addStandby()
 * queues another behind it. When one closes, connectionClosed() removes it from connections_ and
 * tops the list up to two, or gone() emits busGone. The adaptor turns incoming calls into signals
 * of its owner. Replacements need a successful claim() and a connectAgain_.
 */
#include "Startup/ApplicationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>

#include "Startup/AppLog.h"
#include "Startup/BusLimits.h"
#include "Startup/BusRelay.h"

namespace lanternfig {

ApplicationBus::ApplicationBus(QDBusConnection bus, QObject* parent, Connect connectAgain)
    : QObject(parent), connections_{std::move(bus)}, connectAgain_(std::move(connectAgain)) {
    new ApplicationAdaptor(this);
}

ApplicationBus::~ApplicationBus() {
    if (registered_) {
        for (auto& bus : connections_) {
            bus.unregisterObject(objectPath);
            bus.unregisterService(serviceName);
        }
    }
    // QtDBus holds a named connection until its name is disconnected, even when no copy is left.
    // The one given to the constructor is not in made_, so it stays open for its maker.
    for (const QString& name : made_) QDBusConnection::disconnectFromBus(name);
}

QDBusConnection ApplicationBus::connectOwn() {
    static std::atomic<int> made = 0;
    // The counter matters: connectToBus, given a name already in use, returns that same
    // connection, and the standby would then be the owner itself.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("lanternfig-app-%1").arg(++made));
    if (BusRelay::routed()) {
        // The relay passes on nothing larger; should it, the connection closes.
        BusLimits::refuseLargeMessages(bus);
    } else {
        // Closing the connection on a large message, all libdbus could do
        // instead of reading it whole, would hand the name to whoever
        // queued for it.
        BusLimits::keepReading(bus);
    }
    return bus;
}

void ApplicationBus::watch(QDBusConnection& bus) {
    // libdbus raises this signal itself on the closing connection; it comes from no bus service,
    // hence the empty sender.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), this, SLOT(connectionClosed()));
}

bool ApplicationBus::exportOn(QDBusConnection& bus) {
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) return false;
    watch(bus);
    return true;
}

void ApplicationBus::needs(QDBusConnection shared) {
    // One that never connected cannot go: without it there was no tray item to lose.
    if (!shared.isConnected()) return;
    shared_ = std::move(shared);
    watch(*shared_);
}

ApplicationBus::Claim ApplicationBus::claim() {
    QDBusConnection& bus = connections_.front();
    if (!bus.isConnected() || !bus.interface()) {
        error_ = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return Claim::noBus;
    }
    // The object first, so a second launch that sees the name can call it at once.
    if (!exportOn(bus)) {
        error_ = QStringLiteral("registerObject %1 failed").arg(objectPath);
        return Claim::noBus;
    }
    // DontQueueService lets a second launch learn at once that the name is taken, instead of
    // waiting in line to inherit it.
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus.unregisterObject(objectPath);
        error_ = QStringLiteral("RequestName %1: %2").arg(serviceName, reply.error().message());
        return Claim::noBus;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath);
        return Claim::heldByAnother;
    }
    // From here on closings are made good and the destructor gives the name back. A failed standby
    // is only logged, because the name is already held.
    registered_ = true;
    if (connectAgain_) {
        if (const QString failure = addStandby(); !failure.isEmpty()) {
            qCWarning(appLog).noquote() << "could not keep a second connection to the session bus:" << failure;
        }
    }
    return Claim::acquired;
}

QString ApplicationBus::addStandby() {
    QDBusConnection bus = connectAgain_();
    made_.append(bus.name());
    if (!bus.isConnected() || !bus.interface() || !exportOn(bus)) {
        QString failure = bus.lastError().message();
        // The text must not stay empty, since both callers read an empty result as success.
        if (failure.isEmpty()) failure = QStringLiteral("the connection closed at once");
        QDBusConnection::disconnectFromBus(bus.name());
        made_.removeAll(bus.name());
        return failure;
    }
    // Queued behind the owner: the bus daemon hands it the name the moment
    // the owner's connection closes.
    bus.interface()->registerService(serviceName, QDBusConnectionInterface::QueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
    connections_.push_back(bus);
    return {};
}

void ApplicationBus::connectionClosed() {
    // Several may have closed by the time this runs: with both gone, one call removes both and a
    // later one finds closed == 0. It is also 0 when only shared_ closed.
    const auto closed = std::erase_if(connections_, [this](const QDBusConnection& bus) {
        if (bus.isConnected()) return false;
        if (made_.removeAll(bus.name()) > 0) QDBusConnection::disconnectFromBus(bus.name());
        return true;
    });
    if (gone_) return;
    // First: when the bus daemon goes, every connection closes, and a new
    // one would only meet whatever answers at its address now.
    if (shared_ && !shared_->isConnected()) {
        return gone(QStringLiteral("the connection that the tray item and the notifications use closed"));
    }
    if (closed == 0 || !registered_ || !connectAgain_) return;
    // One connection left means one turn of the loop, none left means two; the first failure ends
    // it. While one still stands, a failure is only logged.
    const std::size_t wanted = 2;
    QString failure;
    while (connections_.size() < wanted && failure.isEmpty()) failure = addStandby();
    if (connections_.empty()) return gone(QStringLiteral("no connection could take the name: %1").arg(failure));
    if (failure.isEmpty()) {
        qCInfo(appLog) << "a session bus connection closed; another one took its place";
    } else {
        qCWarning(appLog).noquote() << "a session bus connection closed, and no second one could be made:"
                                    << failure;
    }
}

void ApplicationBus::gone(const QString& why) {
    // Set before the signal, so a slot that leads back into connectionClosed() cannot cause a
    // second report.
    gone_ = true;
    emit busGone(why);
}

bool ApplicationBus::activateRunning(QDBusConnection bus, std::chrono::milliseconds timeout) {
    QDBusMessage activate = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, "Activate");
    activate << QVariantMap();
    // If the owner has quit meanwhile, the bus daemon must not start a new one to answer; the call
    // fails and the result is false.
    activate.setAutoStartService(false);
    QDBusMessage reply = bus.call(activate, QDBus::Block, static_cast<int>(timeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationBus* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { emit owner_->activationRequested(); }

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { emit owner_->activationRequested(); }

void ApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&) {
    // Any other action name, known or not, counts as a plain activation.
    if (actionName == QLatin1String(ApplicationBus::preferencesAction)) {
        emit owner_->settingsRequested();
        return;
    }
    emit owner_->activationRequested();
}

}  // namespace lanternfig
