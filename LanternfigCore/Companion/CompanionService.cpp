/*
 * Answers one request at a time on the calling thread, either from facts the service holds or by
 * running the injected stop step. Both kinds of stop share one path: the id is checked, the stop
 * is recorded as begun, the step runs, the record is closed, and then the callback hears the
 * result. With the live step, a kill report is flattened into its wire form before it comes back.
 * Uptime and the recent stops read the same injected clock.
 */
#include "Companion/CompanionService.h"

#include "Companion/Killer.h"

#include <cmath>
#include <unicode/utf8.h>
#include <unistd.h>

namespace lanternfig {

namespace {

bool isHexDigit(UChar32 c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
           (c >= 0xFF10 && c <= 0xFF19) ||  // fullwidth 0-9
           (c >= 0xFF21 && c <= 0xFF26) ||  // fullwidth A-F
           (c >= 0xFF41 && c <= 0xFF46);    // fullwidth a-f
}

}  // namespace

// `clock_` must stay declared before `started_`, because members are initialised in declaration
// order and `started_` calls it.
CompanionService::CompanionService(std::string version, StopStep stop, OnKill onKill, MonotonicClock clock)
    : version_(std::move(version)), stop_(std::move(stop)), onKill_(std::move(onKill)), clock_(std::move(clock)),
      started_(clock_()) {}

bool CompanionService::isValidServerID(std::string_view text) {
    // Every accepted character is a digit on its own, so counting code points
    // counts what the user sees: a combining mark is no digit and fails anyway.
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    // A fullwidth digit takes three UTF-8 bytes, so 64 of them fill 192 and longer text cannot
    // pass. This also keeps the narrowed `length` from being used for huge input.
    if (text.size() > 64 * 3) return false;
    int digits = 0;
    while (offset < length) {
        UChar32 c;
        // U8_NEXT moves `offset` past the character itself and gives a negative value for
        // malformed UTF-8.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, length, c);
        if (c < 0 || !isHexDigit(c)) return false;
        ++digits;
    }
    return digits >= 8 && digits <= 64;
}

CompanionService::StopStep CompanionService::liveStop() {
    return [](const std::string& serverID, bool force) {
        return map(Killer::live().kill(serverID, force));
    };
}

CompanionKillResult CompanionService::map(const KillReport& report) {
    using Kind = KillReport::Result::Kind;
    using Outcome = CompanionKillResult::Outcome;
    auto summary = [](const Server& server) {
        return CompanionKillResult::Summary{server.endpoint.port, server.process.pid, server.process.name};
    };
    CompanionKillResult result;
    switch (report.result.kind) {
        case Kind::terminated: result.outcome = Outcome::terminated; break;
        case Kind::respawned: result.outcome = Outcome::respawned; break;
        case Kind::stillRunning: result.outcome = Outcome::stillRunning; break;
        case Kind::refused: result.outcome = Outcome::refused; break;
        case Kind::stale: result.outcome = Outcome::stale; break;
        case Kind::permissionDenied: result.outcome = Outcome::permissionDenied; break;
        case Kind::failed: result.outcome = Outcome::failed; break;
    }
    result.message = report.message();
    result.signal = report.signal;
    result.warnings = report.warnings;
    result.elapsedSeconds = roundedToHundredths(report.elapsed);
    result.server = summary(report.target);
    // A respawn whose new server is unknown keeps its outcome but leaves `respawnedAs` unset.
    if (report.result.kind == Kind::respawned && report.result.newServer) {
        result.respawnedAs = summary(*report.result.newServer);
    }
    return result;
}

// For example, 1.237 becomes 123.7, rounds to 124 and gives 1.24.
double CompanionService::roundedToHundredths(double seconds) { return std::round(seconds * 100.0) / 100.0; }

CompanionResponse CompanionService::handle(const CompanionRequest& request) {
    using Op = CompanionRequest::Op;
    if (request.op == Op::status) {
        double uptime = std::chrono::duration<double>(clock_() - started_).count();
        CompanionStatus status{version_, CompanionProtocol::version, static_cast<std::int32_t>(::getpid()), uptime,
                               recentStops_->serverIDs(clock_())};
        return CompanionResponse(request.id, true, std::nullopt, std::nullopt, status);
    }
    // Every op other than status lands here and needs an id; only forceKill sets the force flag
    // below.
    if (!request.serverID || !isValidServerID(*request.serverID)) {
        return CompanionResponse::failure(CompanionResponse::ErrorCode::badRequest,
                                          "serverID must be a server id from the list", request.id);
    }
    // Named from the start: the server may be gone well before the stop has
    // finished watching its port, and a caller may ask meanwhile.
    const std::uint64_t stop = recentStops_->begin(*request.serverID, clock_());
    CompanionKillResult result = stop_(*request.serverID, request.op == Op::forceKill);
    recentStops_->end(stop, result.signal.has_value(), clock_());
    if (onKill_) onKill_(result);
    // A refused or failed stop also answers with `true`; its outcome is in the result, which is
    // moved only now that the callback has read it.
    return CompanionResponse(request.id, true, std::nullopt, std::nullopt, std::nullopt, std::move(result));
}

}  // namespace lanternfig
