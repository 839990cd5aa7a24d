/*
 * Moves one stop card through its phases: request() checks the policy and asks for the Companion's
 * status, confirm() sends the stop, and the answers lead to a result, a force question or a
 * failure. Two counters guard the callbacks: flow_ marks the flow an answer belongs to,
 * dismissGeneration_ the timer that may still close a card. The setters emit only on a real
 * change, and the text getters turn the current phase into what the panel shows.
 */
#include "KillCoordinator.h"

#include <QTimer>

#include <algorithm>

#include "Monitoring/ServerLabels.h"
#include "Processes/RunningProgram.h"
#include "TimerDelay.h"

namespace lanternfig {

namespace {

QString coordinatorText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The context is the timer's receiver, so Qt drops the action if that object is destroyed first.
void singleShot(double seconds, QObject* context, std::function<void()> action) {
    QTimer::singleShot(TimerDelay::of(seconds), context, std::move(action));
}

}  // namespace

// An empty `schedule` tests false and is replaced by the Qt timer, so schedule_ can be called
// without a check.
KillCoordinator::KillCoordinator(std::shared_ptr<CompanionControlling> client, ProtectionPolicy policy,
                                 Schedule schedule, QObject* parent)
    : QObject(parent), client_(std::move(client)), policy_(std::move(policy)),
      schedule_(schedule ? std::move(schedule) : Schedule(singleShot)) {}

void KillCoordinator::request(const Server& server, PanelSurface surface) {
    // A flow that is asking or sending is never replaced: its answer must land.
    if (phase_.kind == Phase::Kind::checking || phase_.kind == Phase::Kind::working) return;
    // A finished card may still have its timer running. Without this, a new flow that finishes
    // within those 3 seconds would be closed by the old card's timer.
    cancelDismiss();
    const std::uint64_t flow = ++flow_;
    // Target and surface are set before the phase, so whoever reacts to phaseChanged already reads
    // the new server.
    setTarget(server);
    setSurface(surface);
    setPhase(Phase::checking());

    // The Companion checks the policy again right before it signals; asking
    // here spares the user a confirmation that could only be refused.
    Protection verdict = policy_.evaluate(server.process);
    if (verdict.kind == Protection::Kind::blocked) {
        setPhase(Phase::blocked(verdict.reason));
        return;
    }
    client_->status(this, [this, flow](const CompanionAvailability& availability) { answerStatus(flow, availability); });
}

void KillCoordinator::answerStatus(std::uint64_t flow, const CompanionAvailability& availability) {
    // The token drops answers for a dismissed or replaced flow. The phase check also drops a
    // second answer for the same flow, since the first has moved it on from checking.
    if (flow != flow_ || phase_.kind != Phase::Kind::checking || !target_) return;
    if (!availability.isAvailable()) {
        // Refused because this program was replaced while it ran: restarting it mends that.
        const bool updated = availability.kind == CompanionAvailability::Kind::refused &&
                             RunningProgram::restartMendsRefusal(availability.text);
        setPhase(Phase::needsCompanion(availability.kind == CompanionAvailability::Kind::notInstalled,
                                       updated ? std::string(RunningProgram::updatedText) : std::string()));
        return;
    }
    setPhase(Phase::confirming(policy_.evaluate(target_->process).warnings));
}

// `force` must match the card on show: confirm(true) on the confirmation card does nothing, and
// neither does a second click, which finds the phase already at working.
void KillCoordinator::confirm(bool force) {
    if (!target_) return;
    bool confirming = phase_.kind == Phase::Kind::confirming && !force;
    bool forcing = phase_.kind == Phase::Kind::askForce && force;
    if (!confirming && !forcing) return;
    const std::uint64_t flow = flow_;
    // The port is copied because the target may be cleared or replaced before the answer comes,
    // and the same port has to be taken out again.
    const std::uint16_t port = target_->endpoint.port;
    stopping_.insert(port);
    setPhase(Phase::working(force));
    client_->kill(target_->id, force, this, [this, flow, port](const CompanionKillAnswer& answer) {
        // Done before the flow is checked, so a dismissed flow gives its port back too. Erasing by
        // iterator removes one entry: with two stops under way on 8080, the first answer leaves
        // one 8080 in the set, where erasing by value would remove both.
        if (auto sent = stopping_.find(port); sent != stopping_.end()) stopping_.erase(sent);
        answerKill(flow, answer);
    });
}

// Servers are matched by id, not by port, so another server that took over the port does not keep
// the card open.
void KillCoordinator::serversSeen(const std::vector<Server>& servers) {
    switch (phase_.kind) {
        case Phase::Kind::blocked:
        case Phase::Kind::needsCompanion:
        case Phase::Kind::confirming:
        case Phase::Kind::askForce: break;
        // Checking and sending wait for their answer; a report stays to be read.
        default: return;
    }
    if (!target_) return;
    const bool listed = std::any_of(servers.begin(), servers.end(),
                                    [this](const Server& server) { return server.id == target_->id; });
    if (!listed) dismiss();
}

bool KillCoordinator::endedServer(const CompanionKillAnswer& answer) {
    const auto* result = std::get_if<CompanionKillResult>(&answer);
    return result && (result->outcome == CompanionKillResult::Outcome::terminated ||
                      result->outcome == CompanionKillResult::Outcome::respawned);
}

// Touches neither flow_ nor phase_, so a card on the panel is unaffected. The server is copied
// into the callback for onStopped, which runs before `done`.
void KillCoordinator::stopNow(const Server& server, bool force, CompanionControlling::KillDone done) {
    client_->kill(server.id, force, this, [this, server, done = std::move(done)](const CompanionKillAnswer& answer) {
        if (endedServer(answer)) onStopped(server);
        done(answer);
    });
}

// Turns the answer into the next phase. A failure means no outcome is known; a result carries the
// Companion's outcome and message, and only `terminated` starts the timer that closes the card.
void KillCoordinator::answerKill(std::uint64_t flow, const CompanionKillAnswer& answer) {
    if (flow != flow_ || phase_.kind != Phase::Kind::working || !target_) return;
    if (const auto* failure = std::get_if<CompanionFailure>(&answer)) {
        switch (failure->kind) {
            // The Companion's own words name the caller check, which means nothing to the user.
            case CompanionFailure::Kind::refused:
                setPhase(Phase::failed(std::string(RunningProgram::restartMendsRefusal(failure->message)
                                                       ? RunningProgram::updatedText
                                                       : refusedText)));
                return;
            case CompanionFailure::Kind::other: setPhase(Phase::failed(failure->message)); return;
            case CompanionFailure::Kind::timedOut: setPhase(Phase::failed(std::string(tookTooLongText))); return;
            case CompanionFailure::Kind::notInstalled: setPhase(Phase::needsCompanion(true)); return;
        }
        return;
    }
    const auto& result = std::get<CompanionKillResult>(answer);
    switch (result.outcome) {
        case CompanionKillResult::Outcome::terminated: {
            // Copied first, because setPhase emits phaseChanged and a listener may dismiss the
            // flow there, which clears target_.
            Server stopped = *target_;
            setPhase(Phase::finished(result));
            onStopped(stopped);
            scheduleDismiss();
            return;
        }
        case CompanionKillResult::Outcome::respawned: {
            // The card stays for the user to read who restarts it.
            Server stopped = *target_;
            setPhase(Phase::finished(result));
            onStopped(stopped);
            return;
        }
        // Also reached when a forced stop leaves the server running, so the user can try force
        // again.
        case CompanionKillResult::Outcome::stillRunning: setPhase(Phase::askForce(result)); return;
        // The other outcomes stay on the card until it is dismissed or a new request replaces it.
        default: setPhase(Phase::finished(result)); return;
    }
}

void KillCoordinator::scheduleDismiss() {
    cancelDismiss();
    // Example: a card finishes at 0 s and a new flow's card at 2 s. The timer that fires at 3 s
    // holds an older generation and does nothing; the second card closes at 5 s.
    const std::uint64_t generation = dismissGeneration_;
    schedule_(autoDismissAfter, this, [this, generation] {
        if (generation == dismissGeneration_ && phase_.kind == Phase::Kind::finished) dismiss();
    });
}

void KillCoordinator::dismiss() {
    cancelDismiss();
    // Makes any answer still on its way stale. A stop already sent is not called back: its port
    // stays in portsBeingStopped() until the answer arrives.
    ++flow_;
    setPhase(Phase::idle());
    setTarget(std::nullopt);
}

void KillCoordinator::setPhase(Phase phase) {
    // Phases are compared whole, so the same kind with another text or other warnings still counts
    // as a change.
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void KillCoordinator::setTarget(std::optional<Server> target) {
    if (target == target_) return;
    target_ = std::move(target);
    emit targetChanged();
}

void KillCoordinator::setSurface(PanelSurface surface) {
    if (surface == surface_) return;
    surface_ = surface;
    emit surfaceChanged();
}

QString KillCoordinator::phaseName() const {
    switch (phase_.kind) {
        case Phase::Kind::idle: return QStringLiteral("idle");
        case Phase::Kind::checking: return QStringLiteral("checking");
        case Phase::Kind::blocked: return QStringLiteral("blocked");
        case Phase::Kind::needsCompanion: return QStringLiteral("needsCompanion");
        case Phase::Kind::confirming: return QStringLiteral("confirming");
        case Phase::Kind::working: return QStringLiteral("working");
        case Phase::Kind::askForce: return QStringLiteral("askForce");
        case Phase::Kind::finished: return QStringLiteral("finished");
        case Phase::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

QString KillCoordinator::phaseText() const {
    // A phase with a result shows the Companion's message; the others show their own text, which
    // is empty where the phase has none.
    return coordinatorText(phase_.result ? phase_.result->message : phase_.text);
}

QStringList KillCoordinator::phaseWarnings() const {
    QStringList list;
    for (const auto& warning : phase_.warnings) list << coordinatorText(warning);
    return list;
}

QString KillCoordinator::phaseOutcome() const {
    return phase_.result ? coordinatorText(rawValue(phase_.result->outcome)) : QString();
}

QString KillCoordinator::targetTitle() const {
    return target_ ? coordinatorText(ServerLabels::title(*target_)) : QString();
}

QString KillCoordinator::surfaceName() const {
    return surface_ == PanelSurface::floating ? QStringLiteral("floating") : QStringLiteral("popover");
}

}  // namespace lanternfig
