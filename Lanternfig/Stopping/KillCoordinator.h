#pragma once

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Companion/ProtectionPolicy.h"
#include "CompanionControlling.h"
#include "Discovery/ServerModel.h"

namespace lanternfig {

// The window a stop flow was started from; its overlay shows only there.
enum class PanelSurface { popover, floating };

// Drives the interactive stop of one server: the protection rules, the
// Companion's presence, the user's confirmation, the stop itself, a forced
// stop when the server ignores the polite one, and the card that tells how it
// went. One flow at a time; lives on the GUI thread.
//
// Every flow carries a token of its own. An answer that arrives after its
// flow was dismissed or replaced is dropped whatever it says, so a late
// answer can never move a newer flow, even one for the same server.
class KillCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    // blocked: the policy's reason; failed: why; askForce and finished: the Companion's message.
    Q_PROPERTY(QString text READ phaseText NOTIFY phaseChanged)
    Q_PROPERTY(QStringList warnings READ phaseWarnings NOTIFY phaseChanged)
    // working: whether the stop on its way is forced.
    Q_PROPERTY(bool force READ phaseForce NOTIFY phaseChanged)
    // askForce and finished: the Companion's outcome as it travels ("terminated", "still_running", ...).
    Q_PROPERTY(QString outcome READ phaseOutcome NOTIFY phaseChanged)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY targetChanged)
    Q_PROPERTY(QString targetTitle READ targetTitle NOTIFY targetChanged)
    Q_PROPERTY(int targetPort READ targetPort NOTIFY targetChanged)
    Q_PROPERTY(QString surface READ surfaceName NOTIFY surfaceChanged)

public:
    struct Phase {
        enum class Kind { idle, checking, blocked, needsCompanion, confirming, working, askForce, finished, failed };

        Kind kind = Kind::idle;
        // blocked: the reason; failed: the message; needsCompanion: why, when
        // not the usual (the application was updated under it)
        std::string text;
        std::vector<std::string> warnings;          // confirming: the policy's warnings, in its order
        bool force = false;                         // working
        std::optional<CompanionKillResult> result;  // askForce (always still running) and finished (never)
        // needsCompanion: nothing listens on the Companion's socket (rather
        // than a Companion that did not answer or would not serve this program).
        bool companionMissing = false;

        static Phase idle() { return {}; }
        static Phase checking() { return {Kind::checking, {}, {}, false, {}, false}; }
        static Phase blocked(std::string reason) { return {Kind::blocked, std::move(reason), {}, false, {}, false}; }
        static Phase needsCompanion(bool missing = false, std::string why = {}) {
            return {Kind::needsCompanion, std::move(why), {}, false, {}, missing};
        }
        static Phase confirming(std::vector<std::string> warnings) {
            return {Kind::confirming, {}, std::move(warnings), false, {}, false};
        }
        static Phase working(bool force) { return {Kind::working, {}, {}, force, {}, false}; }
        static Phase askForce(CompanionKillResult result) {
            return {Kind::askForce, {}, {}, false, std::move(result), false};
        }
        static Phase finished(CompanionKillResult result) {
            return {Kind::finished, {}, {}, false, std::move(result), false};
        }
        static Phase failed(std::string message) { return {Kind::failed, std::move(message), {}, false, {}, false}; }

        bool operator==(const Phase&) const = default;
    };

    // Runs `action` once after `seconds` on the GUI thread, unless `context` is gone by then.
    using Schedule = std::function<void(double seconds, QObject* context, std::function<void()> action)>;

    static constexpr double autoDismissAfter = 3.0;
    static constexpr std::string_view refusedText = "Stopping isn't available to this copy of Lanternfig.";
    static constexpr std::string_view tookTooLongText =
        "Stopping took too long to answer. The server may or may not have stopped; the list will update.";

    // `schedule` defaults to a single-shot Qt timer.
    KillCoordinator(std::shared_ptr<CompanionControlling> client, ProtectionPolicy policy, Schedule schedule = {},
                    QObject* parent = nullptr);

    const Phase& phase() const { return phase_; }
    const std::optional<Server>& target() const { return target_; }
    PanelSurface surface() const { return surface_; }

    // Called with the target once the Companion reports it ended, whether or
    // not something started it again.
    std::function<void(const Server&)> onStopped = [](const Server&) {};

    // Whether an answer says the stop ended its server: it terminated, or it
    // came back as a new process (a supervisor restarted it). Either way the
    // process the user stopped is gone by the user's hand.
    static bool endedServer(const CompanionKillAnswer& answer);

    // The ports of the stop requests on their way, dismissed flows' included:
    // the Companion watches a port for a while after the server left it, and
    // a scan in that time must not take the user's own stop for news.
    const std::multiset<std::uint16_t>& portsBeingStopped() const { return stopping_; }
    // The list as the last scan saw it: a card that waits for the user about
    // a server that is no longer there (stopped elsewhere, or gone by itself)
    // has nothing left to ask, and goes.
    void serversSeen(const std::vector<Server>& servers);

    // Starts a flow for `server`, unless one is checking or sending.
    void request(const Server& server, PanelSurface surface);
    // Stops `server` at once, without a card: for a caller that asked its
    // user already (the session bus). It counts as the user's own stop, as
    // one from the panel does, and leaves any flow on the panel alone.
    // `done` runs on this object's thread, unless this object goes first.
    void stopNow(const Server& server, bool force, CompanionControlling::KillDone done);
    // false on the confirmation card, true on the force card; anything else is ignored.
    Q_INVOKABLE void confirm(bool force);
    Q_INVOKABLE void dismiss();

    QString phaseName() const;
    QString phaseText() const;
    QStringList phaseWarnings() const;
    bool phaseForce() const { return phase_.force; }
    QString phaseOutcome() const;
    bool hasTarget() const { return target_.has_value(); }
    QString targetTitle() const;
    int targetPort() const { return target_ ? target_->endpoint.port : 0; }
    QString surfaceName() const;

signals:
    void phaseChanged();
    void targetChanged();
    void surfaceChanged();

private:
    void setPhase(Phase phase);
    void setTarget(std::optional<Server> target);
    void setSurface(PanelSurface surface);
    void answerStatus(std::uint64_t flow, const CompanionAvailability& availability);
    void answerKill(std::uint64_t flow, const CompanionKillAnswer& answer);
    void scheduleDismiss();
    void cancelDismiss() { ++dismissGeneration_; }

    std::shared_ptr<CompanionControlling> client_;
    ProtectionPolicy policy_;
    Schedule schedule_;
    Phase phase_;
    std::optional<Server> target_;
    PanelSurface surface_ = PanelSurface::popover;
    std::uint64_t flow_ = 0;
    std::uint64_t dismissGeneration_ = 0;
    std::multiset<std::uint16_t> stopping_;
};

}  // namespace lanternfig
