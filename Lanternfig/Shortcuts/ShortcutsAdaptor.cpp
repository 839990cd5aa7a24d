#include "ShortcutsAdaptor.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "DesktopServices.h"
#include "Shortcuts/ShortcutSentences.h"
#include "Shortcuts/ShortcutsBus.h"

namespace lanternfig {

namespace {

QString shortcutText(const std::string& text) { return QString::fromStdString(text); }

// The server to stop on `port`, or the refusal when the policy protects it.
ServerService::StopPlan plannedStop(const ServerService& service, int port) {
    auto plan = service.plan(port);
    if (plan.kind == ServerService::StopPlan::Kind::blocked) {
        throw IntentFailure(IntentFailure::Kind::blocked, ShortcutSentences::wontStop(plan.reason));
    }
    return plan;
}

}  // namespace

ShortcutsAdaptor::ShortcutsAdaptor(QObject* owner, QDBusConnection bus, ServiceMaker makeService)
    : QDBusAbstractAdaptor(owner),
      bus_(std::move(bus)),
      makeService_(makeService ? std::move(makeService) : ServiceMaker(ServerService::live)) {
    pool_.setMaxThreadCount(threadCount);
    pool_.setObjectName(QStringLiteral("ShortcutsAdaptor"));
}

ShortcutsAdaptor::~ShortcutsAdaptor() { pool_.waitForDone(); }

void ShortcutsAdaptor::answerLater(const QDBusMessage& call,
                                   std::function<QVariantList(const ServerService& service)> work, bool probe,
                                   std::function<void(const QVariantList&)> onGuiThread) {
    call.setDelayedReply(true);
    pool_.start([this, call, bus = bus_, probe, work = std::move(work), onGuiThread = std::move(onGuiThread)]() mutable {
        QDBusMessage reply;
        QVariantList arguments;
        try {
            arguments = work(makeService_(probe));
            reply = call.createReply(arguments);
        } catch (const IntentFailure& failure) {
            reply = call.createErrorReply(shortcutText(ShortcutsBus::errorName(failure.kind())),
                                          shortcutText(failure.message()));
        } catch (const std::exception& error) {
            reply = call.createErrorReply(shortcutText(ShortcutsBus::errorName(IntentFailure::Kind::failed)),
                                          QString::fromUtf8(error.what()));
        }
        if (!onGuiThread || reply.type() == QDBusMessage::ErrorMessage) {
            bus.send(reply);
            return;
        }
        // This object outlives every task of its pool, so the call is safe to post.
        QMetaObject::invokeMethod(
            this,
            [bus, reply, arguments, onGuiThread]() mutable {
                onGuiThread(arguments);
                bus.send(reply);
            },
            Qt::QueuedConnection);
    });
}

QString ShortcutsAdaptor::List(const QDBusMessage& call) {
    answerLater(call, [](const ServerService& service) { return QVariantList{shortcutText(service.summary())}; }, true);
    return {};
}

bool ShortcutsAdaptor::IsPortInUse(int port, const QDBusMessage& call, QString&) {
    // Any listener counts, web or not: nothing needs to be probed.
    answerLater(call,
        [port](const ServerService& service) {
            bool used = service.isInUse(port);
            return QVariantList{used, shortcutText(ShortcutSentences::inUse(port, used))};
        },
        false);
    return false;
}

QString ShortcutsAdaptor::Open(int port, const QDBusMessage& call) {
    answerLater(call, [port](const ServerService& service) { return QVariantList{shortcutText(service.open(port))}; }, true);
    return {};
}

QString ShortcutsAdaptor::CopyAddress(int port, const QDBusMessage& call, QString&) {
    answerLater(call,
        [port](const ServerService& service) {
            ServerService copying = service;
            copying.copy = [](const std::string&) {};  // the clipboard is written on the GUI thread
            std::string text = copying.copyAddress(port);
            return QVariantList{shortcutText(text), shortcutText(ShortcutSentences::copied(text))};
        },
        true,
        [](const QVariantList& arguments) {
            SystemClipboard().setText(arguments.front().toString());
        });
    return {};
}

QString ShortcutsAdaptor::StopPrompt(int port, const QDBusMessage& call) {
    answerLater(call,
        [port](const ServerService& service) {
            auto plan = plannedStop(service, port);
            return QVariantList{shortcutText(ShortcutSentences::stopPrompt(*plan.server, port, plan.warnings))};
        },
        true);
    return {};
}

QString ShortcutsAdaptor::Stop(int port, const QDBusMessage& call) {
    answerLater(call,
        [port](const ServerService& service) {
            auto plan = plannedStop(service, port);
            return QVariantList{shortcutText(service.stop(*plan.server, false).sentence)};
        },
        true);
    return {};
}

}  // namespace lanternfig
