#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <chrono>

#include "Shortcuts/ShortcutsBus.h"
#include "ShortcutCommands.h"

namespace lanternfig::cli {

namespace {

QString busText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Long enough for a scan with its probes in the application, and longer than
// the application keeps a call waiting, so its own answer arrives.
constexpr std::chrono::milliseconds copyCallTimeout{30000};

}  // namespace

AppCopy copyThroughApp(std::int64_t port) {
    // QtDBus wants an application object for its connection's thread.
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "lanternfig";
        static char* argv[] = {name, nullptr};
        application.emplace(argc, argv);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(busText(ShortcutsBus::serviceName)).value()) {
        return {AppCopy::Kind::appNotRunning, {}};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(busText(ShortcutsBus::serviceName),
                                                       busText(ShortcutsBus::objectPath),
                                                       busText(ShortcutsBus::interfaceName), QStringLiteral("CopyAddress"));
    call << static_cast<int>(port);
    QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(copyCallTimeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        return {AppCopy::Kind::copied, reply.arguments().front().toString().toStdString()};
    }
    if (reply.type() == QDBusMessage::ErrorMessage && ShortcutsBus::kindOfErrorName(reply.errorName().toStdString())) {
        return {AppCopy::Kind::failed, reply.errorMessage().toStdString()};
    }
    // The name went away, or whatever holds it is not our application.
    return {AppCopy::Kind::appNotRunning, {}};
}

}  // namespace lanternfig::cli
