#include "Companion/Killer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <exception>
#include <variant>

#include "SocketTable/SocketTableError.h"

namespace lanternfig {

namespace {

// How many polls fit in `total`. Counted in whole steps rather than summed, so
// that 30 steps of 0.1 s make 3.0 s exactly; a poll interval that is not a
// positive number allows no waiting at all rather than an endless loop.
long pollSteps(double total, double interval) {
    if (!(total > 0) || !(interval > 0) || !std::isfinite(interval)) return 0;
    double steps = total / interval;
    if (!std::isfinite(steps)) return 0;
    constexpr double slack = 1e-9;
    return static_cast<long>(std::ceil(steps - slack));
}

Server placeholderTarget(Timestamp now) {
    ProcessIdentity unknown;
    unknown.pid = 0;
    unknown.name = "?";
    return Server(Endpoint{0, Scheme::tcp, Exposure::loopback, {}}, unknown, std::nullopt, std::nullopt,
                  std::nullopt, ServerState::discovered, now, now);
}

// The servers, or why they could not be read.
std::variant<std::vector<Server>, std::string> tryScan(const Killer::Scan& scan) {
    try {
        return scan();
    } catch (const SocketTableError& error) {
        if (error.kind() == SocketTableError::Kind::unreadable &&
            (error.errnoValue() == EMFILE || error.errnoValue() == ENFILE)) {
            return std::string(Killer::outOfDescriptorsText);
        }
        return std::string("could not read the socket table");
    } catch (const std::exception&) {
        return std::string("could not read the socket table");
    }
}

}  // namespace

KillReport Killer::kill(std::string_view serverID, bool force) const {
    const Timestamp started = clock();
    const std::int32_t signalNumber = force ? SIGKILL : SIGTERM;
    KillReport report{KillReport::Result::terminated(), placeholderTarget(started), std::nullopt, {}, 0};
    auto finish = [&](KillReport::Result result) {
        report.result = std::move(result);
        report.elapsed = clock() - started;
        return report;
    };

    auto scanned = tryScan(scan);
    if (const auto* why = std::get_if<std::string>(&scanned)) return finish(KillReport::Result::failed(*why));
    const auto* servers = &std::get<std::vector<Server>>(scanned);
    auto found = std::find_if(servers->begin(), servers->end(), [&](const Server& s) { return s.id == serverID; });
    if (found == servers->end()) {
        return finish(KillReport::Result::stale("That server is no longer running (or its process changed)."));
    }
    report.target = *found;
    const ProcessIdentity& process = report.target.process;

    Protection verdict = policy.evaluate(process);
    if (verdict.kind == Protection::Kind::blocked) return finish(KillReport::Result::refused(verdict.reason));
    report.warnings = verdict.warnings;

    if (auto change = ProcessSignal::identityChange(process, inspect(process.pid))) {
        return finish(KillReport::Result::stale(*change));
    }

    SignalAttempt attempt = send(process, signalNumber);
    if (attempt.changed) return finish(KillReport::Result::stale(*attempt.changed));
    report.signal = signalNumber;
    if (attempt.errorNumber == EPERM) return finish(KillReport::Result::permissionDenied());
    if (attempt.errorNumber != 0 && attempt.errorNumber != ESRCH) {
        return finish(KillReport::Result::failed("kill failed (errno " + std::to_string(attempt.errorNumber) + ")"));
    }

    // Grace: one check right after the signal, then one after every poll.
    bool alive = isAlive(process.pid, process.startTicks);
    for (long step = 0, steps = pollSteps(graceTimeout, pollInterval); alive && step < steps; ++step) {
        sleep(pollInterval);
        alive = isAlive(process.pid, process.startTicks);
    }
    if (alive) return finish(KillReport::Result::stillRunning());

    // Settle: a scan now and after every poll until the window has passed. The
    // old process may still be listed for a moment under its own id; only a
    // different id on the port is a replacement. A failed scan finds nothing.
    for (long step = 0, steps = pollSteps(settleWindow, pollInterval);; ++step) {
        if (auto now = tryScan(scan); const auto* servers = std::get_if<std::vector<Server>>(&now)) {
            for (const auto& server : *servers) {
                if (server.endpoint.port == report.target.endpoint.port && server.id != report.target.id) {
                    return finish(KillReport::Result::respawned(server));
                }
            }
        }
        if (step >= steps) break;
        sleep(pollInterval);
    }
    return finish(KillReport::Result::terminated());
}

}  // namespace lanternfig
