#include "Startup/ApplicationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace lanternfig {

ApplicationBus::ApplicationBus(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    new ApplicationAdaptor(this);
}

ApplicationBus::~ApplicationBus() {
    if (!registered_) return;
    bus_.unregisterObject(objectPath);
    bus_.unregisterService(serviceName);
}

ApplicationBus::Claim ApplicationBus::claim() {
    if (!bus_.isConnected() || !bus_.interface()) {
        error_ = QStringLiteral("no session bus: %1").arg(bus_.lastError().message());
        return Claim::noBus;
    }
    // The object first, so a second launch that sees the name can call it at once.
    if (!bus_.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        error_ = QStringLiteral("registerObject %1 failed").arg(objectPath);
        return Claim::noBus;
    }
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus_.unregisterObject(objectPath);
        error_ = QStringLiteral("RequestName %1: %2").arg(serviceName, reply.error().message());
        return Claim::noBus;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus_.unregisterObject(objectPath);
        return Claim::heldByAnother;
    }
    registered_ = true;
    return Claim::acquired;
}

bool ApplicationBus::activateRunning(QDBusConnection bus, std::chrono::milliseconds timeout) {
    QDBusMessage activate = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, "Activate");
    activate << QVariantMap();
    activate.setAutoStartService(false);
    QDBusMessage reply = bus.call(activate, QDBus::Block, static_cast<int>(timeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationBus* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { emit owner_->activationRequested(); }

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { emit owner_->activationRequested(); }

void ApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&) {
    if (actionName == QLatin1String(ApplicationBus::preferencesAction)) {
        emit owner_->settingsRequested();
        return;
    }
    emit owner_->activationRequested();
}

}  // namespace lanternfig
