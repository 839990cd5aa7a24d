/*
 * Takes D-Bus calls on the object's own thread, does their work on a small pool and sends the
 * replies by hand. A slot wraps its work in a lambda and passes it to answerLater, which counts
 * the call and queues a job; run then drops callers that have left or are not admitted, does the
 * work once and answers those who remain. The counters, the waiting questions and the two
 * replaceable services are shared between threads under one lock. A counted call must reach
 * release exactly once, or its place in the limits stays taken.
 */
#include "ShortcutsAdaptor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>

#include "DesktopServices.h"
#include <future>
#include <vector>

#include "Shortcuts/BusCaller.h"
#include "Shortcuts/ShortcutSentences.h"

namespace lanternfig {

namespace {

QString shortcutText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The server to stop on `port`, or the refusal when the policy protects it.
ServerService::StopPlan plannedStop(const ServerService& service, int port) {
    // Thrown from inside a job's work, the refusal reaches run, which turns it into the error
    // reply named for its kind.
    auto plan = service.plan(port);
    if (plan.kind == ServerService::StopPlan::Kind::blocked) {
        throw IntentFailure(IntentFailure::Kind::blocked, ShortcutSentences::wontStop(plan.reason));
    }
    return plan;
}

QDBusMessage failureReply(const QDBusMessage& call, IntentFailure::Kind kind, const QString& message) {
    return call.createErrorReply(shortcutText(ShortcutsBus::errorName(kind)), message);
}

QDBusMessage busyReply(const QDBusMessage& call) {
    return failureReply(call, IntentFailure::Kind::busy, shortcutText(ShortcutsBus::busyText));
}

}  // namespace

// One piece of work and the calls it answers: one, or every identical
// question that arrived before it started.
struct ShortcutsAdaptor::Job {
    struct Caller {
        QDBusMessage call;
        QDBusConnection bus;  // the one it came on, where its answer goes
        std::chrono::steady_clock::time_point arrived;
    };

    // Runs once however many callers share the job; the arguments it returns are the reply to all
    // of them.
    Work work;
    bool probe = true;
    std::function<void(const QVariantList&)> onGuiThread;
    // Empty for an action. That is what makes run check the caller's identity, and what keeps an
    // action from being merged with another.
    QString key;
    std::vector<Caller> callers;  // under the adaptor's lock until the job starts
};

ShortcutsAdaptor::ShortcutsAdaptor(QObject* owner, QDBusConnection bus, ServiceMaker makeService, Clock clock)
    : QDBusAbstractAdaptor(owner),
      bus_(std::move(bus)),
      clock_(std::move(clock)),
      makeService_(makeService ? std::move(makeService) : ServiceMaker(ServerService::live)) {
    // Calls beyond these threads wait in the pool's queue. That wait counts against
    // callerPatience, because a call's arrival is noted when it is taken, not when its job starts.
    pool_.setMaxThreadCount(threadCount);
    pool_.setObjectName(QStringLiteral("ShortcutsAdaptor"));
}

// Jobs use this object, so they must end while its members still exist. Waiting here matters
// because pool_ is declared before the lock and the maps, so its own destructor would run only
// after those were gone.
ShortcutsAdaptor::~ShortcutsAdaptor() { pool_.waitForDone(); }

// Takes effect for jobs that start afterwards; a running job has already copied the maker it uses.
void ShortcutsAdaptor::setServiceMaker(ServiceMaker makeService) {
    std::lock_guard guard(lock_);
    makeService_ = std::move(makeService);
}

void ShortcutsAdaptor::setStopper(Stopper stopper) {
    std::lock_guard guard(lock_);
    stopper_ = std::move(stopper);
}

int ShortcutsAdaptor::pendingCalls() const {
    std::lock_guard guard(lock_);
    return pending_;
}

// Valid only while Qt is delivering the call, so answerLater asks here at once and stores the
// connection for the pool. Outside a delivered call, or with an owner that keeps no context, the
// answer is bus_.
QDBusConnection ShortcutsAdaptor::callConnection() const {
    // Qt keeps the context of an adaptor's call on the adaptor's owner.
    if (const auto* context = dynamic_cast<const QDBusContext*>(parent()); context && context->calledFromDBus()) {
        return context->connection();
    }
    return bus_;
}

void ShortcutsAdaptor::answerLater(const QDBusMessage& call, Work work, bool probe,
                                   std::function<void(const QVariantList&)> onGuiThread, QString questionKey) {
    // A question whose asker wants no answer has nothing to do. An action
    // still runs, for a caller still on the bus to be checked.
    if (!questionKey.isEmpty() && !call.isReplyRequired()) return;
    // Tells Qt not to send the slot's own return value, which is why the slots can return an empty
    // string or false at once.
    call.setDelayedReply(true);
    const QDBusConnection bus = callConnection();
    std::shared_ptr<Job> job;
    {
        std::lock_guard guard(lock_);
        const QString sender = call.service();
        // Checked before anything is counted, so a refused call needs no release. With a limit of
        // 8 per sender, a ninth call is turned away while the first eight are unanswered, even if
        // the pool is idle.
        if (pending_ >= maxPending || pendingBySender_.value(sender) >= maxPendingPerSender) {
            bus.send(busyReply(call));
            return;
        }
        ++pending_;
        ++pendingBySender_[sender];
        // The call is already counted here, so one that joins a waiting job still uses a place in
        // both limits. Its own work is discarded, as the waiting job's work gives the same answer.
        if (!questionKey.isEmpty()) {
            if (auto waiting = waitingQuestions_.find(questionKey); waiting != waitingQuestions_.end()) {
                waiting.value()->callers.push_back({call, bus, clock_()});
                return;
            }
        }
        job = std::make_shared<Job>();
        job->work = std::move(work);
        job->probe = probe;
        job->onGuiThread = std::move(onGuiThread);
        job->key = questionKey;
        job->callers.push_back({call, bus, clock_()});
        if (!questionKey.isEmpty()) waitingQuestions_.insert(questionKey, job);
    }
    pool_.start([this, job] { run(job); });
}

void ShortcutsAdaptor::run(const std::shared_ptr<Job>& job) {
    std::vector<Job::Caller> callers;
    ServiceMaker makeService;
    {
        std::lock_guard guard(lock_);
        // Leaving the map and taking the callers happen under one lock. An identical question
        // therefore either joins before this point and is answered, or finds no entry and starts a
        // new job; it cannot join a job whose callers were already taken.
        if (auto waiting = waitingQuestions_.find(job->key); waiting != waitingQuestions_.end() && waiting.value() == job) {
            waitingQuestions_.erase(waiting);
        }
        callers = std::move(job->callers);
        makeService = makeService_;
    }
    std::vector<Job::Caller> calls;
    // The lock is not held here: these checks may block on the bus for seconds, and release takes
    // the same lock, which is not recursive.
    for (const auto& caller : callers) {
        if (!stillWanted(caller.bus, caller.call, caller.arrived)) {
            release(caller.call);
            continue;
        }
        if (job->key.isEmpty()) {
            // An action: only for a caller that could have done it itself.
            const std::optional<PeerVerdict> verdict =
                BusCaller::judge(caller.bus, caller.call.service(), callerCheckPatience);
            if (!verdict) {
                // The bus was too busy to say who is calling: not a refusal.
                caller.bus.send(busyReply(caller.call));
                release(caller.call);
                continue;
            }
            if (verdict->kind == PeerVerdict::Kind::denied) {
                caller.bus.send(failureReply(caller.call, IntentFailure::Kind::notAllowed,
                                             "Not allowed: " + QString::fromStdString(verdict->text)));
                release(caller.call);
                continue;
            }
        }
        calls.push_back(caller);
    }
    // Every caller was dropped and released above, so the scan or stop is skipped altogether.
    if (calls.empty()) return;

    QVariantList arguments;
    std::optional<std::pair<IntentFailure::Kind, QString>> failure;
    // Exceptions must not leave the pool's thread. An IntentFailure keeps its kind and sentence
    // for the error reply; other standard exceptions are reported as failed with their own text.
    try {
        arguments = job->work(makeService(job->probe));
    } catch (const IntentFailure& error) {
        failure.emplace(error.kind(), shortcutText(error.message()));
    } catch (const std::exception& error) {
        failure.emplace(IntentFailure::Kind::failed, QString::fromUtf8(error.what()));
    }
    // Holds copies of the result because it may run later on the GUI thread, after this function
    // has returned. The release follows the send, so a call counts as pending until its reply is
    // handed over.
    auto answer = [this, failure, arguments](const std::vector<Job::Caller>& calls) {
        for (const auto& [call, bus, arrived] : calls) {
            bus.send(failure ? failureReply(call, failure->first, failure->second) : call.createReply(arguments));
            release(call);
        }
    };
    // A failure skips the GUI step, so a CopyAddress that fails leaves the clipboard alone.
    if (failure || !job->onGuiThread) {
        answer(calls);
        return;
    }
    // This object outlives every task of its pool, so the call is safe to post.
    QMetaObject::invokeMethod(
        this,
        [answer, calls, arguments, onGuiThread = job->onGuiThread] {
            onGuiThread(arguments);
            answer(calls);
        },
        Qt::QueuedConnection);
}

bool ShortcutsAdaptor::stillWanted(const QDBusConnection& bus, const QDBusMessage& call,
                                   std::chrono::steady_clock::time_point arrived) const {
    // An action sent without waiting for its answer: the caller check decides.
    if (!call.isReplyRequired()) return true;
    // Exactly 25 s is still served; only a longer wait drops the call.
    if (clock_() - arrived > callerPatience) return false;
    // Without a sender name there is no owner to ask the bus about.
    if (call.service().isEmpty()) return true;
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << call.service();
    QDBusMessage reply = bus.call(hasOwner, QDBus::Block, static_cast<int>(ownerCheckPatience.count()));
    // When the bus cannot say, the caller is given the benefit of the doubt.
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool();
}

void ShortcutsAdaptor::release(const QDBusMessage& call) {
    std::lock_guard guard(lock_);
    --pending_;
    const QString sender = call.service();
    // Removing the entry at zero keeps the hash to senders with calls pending, instead of growing
    // with every connection that ever called.
    if (--pendingBySender_[sender] <= 0) pendingBySender_.remove(sender);
}

// Blocks a pool thread until the application's stop has answered. It must not run on this object's
// own thread, where the queued call below could not be delivered during the wait.
CompanionKillAnswer ShortcutsAdaptor::stopThroughApplication(const Server& server, bool force) {
    Stopper stopper;
    {
        std::lock_guard guard(lock_);
        stopper = stopper_;
    }
    // Shared with the callback, so an answer that comes after the time-out still finds a live
    // promise and is simply ignored.
    auto answered = std::make_shared<std::promise<CompanionKillAnswer>>();
    auto answer = answered->get_future();
    QMetaObject::invokeMethod(
        this,
        [stopper, server, force, answered] {
            stopper(server, force, [answered](const CompanionKillAnswer& result) {
                try {
                    answered->set_value(result);
                } catch (const std::future_error&) {  // answered once already
                }
            });
        },
        Qt::QueuedConnection);
    // If the stopper never calls back, the wait runs its full 30 s and ends as timed out, since
    // the promise held here stays unfulfilled.
    if (answer.wait_for(stopAnswerWait) != std::future_status::ready) return CompanionFailure::timedOut();
    return answer.get();
}

QString ShortcutsAdaptor::List(const QDBusMessage& call) {
    answerLater(
        call, [](const ServerService& service) { return QVariantList{shortcutText(service.summary())}; }, true, {},
        QStringLiteral("List"));
    return {};
}

// The port is part of the question's key, so "IsPortInUse 3000" and "IsPortInUse 8080" are
// separate jobs, while two calls for 3000 waiting together share one.
bool ShortcutsAdaptor::IsPortInUse(int port, const QDBusMessage& call, QString&) {
    // Any listener counts, web or not: nothing needs to be probed.
    answerLater(
        call,
        [port](const ServerService& service) {
            bool used = service.isInUse(port);
            return QVariantList{used, shortcutText(ShortcutSentences::inUse(port, used))};
        },
        false, {}, QStringLiteral("IsPortInUse %1").arg(port));
    return false;
}

QString ShortcutsAdaptor::Open(int port, const QDBusMessage& call) {
    answerLater(call, [port](const ServerService& service) { return QVariantList{shortcutText(service.open(port))}; }, true);
    return {};
}

QString ShortcutsAdaptor::CopyAddress(int port, const QDBusMessage& call, QString&) {
    answerLater(call,
        [port](const ServerService& service) {
            // The service given is const, so a copy of it takes the replaced clipboard step.
            ServerService copying = service;
            copying.copy = [](const std::string&) {};  // the clipboard is written on the GUI thread
            std::string text = copying.copyAddress(port);
            return QVariantList{shortcutText(text), shortcutText(ShortcutSentences::copied(text))};
        },
        true,
        [](const QVariantList& arguments) {
            // Runs before the reply is sent, so the text is set by the time the caller hears of
            // it.
            SystemClipboard().setText(arguments.front().toString());
        });
    return {};
}

QString ShortcutsAdaptor::StopPrompt(int port, const QDBusMessage& call) {
    answerLater(
        call,
        [port](const ServerService& service) {
            auto plan = plannedStop(service, port);
            return QVariantList{shortcutText(ShortcutSentences::stopPrompt(*plan.server, port, plan.warnings))};
        },
        true, {}, QStringLiteral("StopPrompt %1").arg(port));
    return {};
}

QString ShortcutsAdaptor::Stop(int port, const QDBusMessage& call) {
    answerLater(call,
        [this, port](const ServerService& service) {
            // Planned afresh instead of relying on an earlier StopPrompt, so a server the policy
            // protects is refused here too.
            auto plan = plannedStop(service, port);
            ServerService stopping = service;
            bool throughApplication = false;
            {
                // Released before the stop begins, because stopThroughApplication takes the same
                // lock again on this thread.
                std::lock_guard guard(lock_);
                throughApplication = static_cast<bool>(stopper_);
            }
            // As a stop from the panel: the port counts as stopped by the
            // user, who is not told about their own stop.
            if (throughApplication) {
                stopping.companion = [this, server = *plan.server](const std::string&, bool force) {
                    return stopThroughApplication(server, force);
                };
            }
            return QVariantList{shortcutText(stopping.stop(*plan.server, false).sentence)};
        },
        true);
    return {};
}

}  // namespace lanternfig
