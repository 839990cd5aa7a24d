#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Companion/CompanionProtocol.h"
#include "Support/JsonCoding.h"

namespace lanternfig {

// The records that travel over the Companion's socket. Each is written as one
// compact JSON object with its keys in field order; empty optional fields are
// left out, never written as null.

struct CompanionRequest {
    enum class Op { status, kill, forceKill };

    std::int64_t version = CompanionProtocol::version;
    std::string id;
    Op op = Op::status;
    std::optional<std::string> serverID;

    CompanionRequest(Op op, std::optional<std::string> serverID, std::string id,
                     std::int64_t version = CompanionProtocol::version)
        : version(version), id(std::move(id)), op(op), serverID(std::move(serverID)) {}

    bool operator==(const CompanionRequest&) const = default;
};

struct CompanionStatus {
    std::string companionVersion;
    std::int64_t protocolVersion = CompanionProtocol::version;
    std::int32_t pid = 0;
    double uptimeSeconds = 0;
    // The server ids of the stops the Companion is carrying out or ended in
    // the last half minute with a signal sent, whoever of ours asked (the
    // application, the command-line tool): how the application tells a
    // server the user stopped from one that went by itself. Left out when
    // empty; a Companion that does not know the key sends none, and a reader
    // that does not know it skips it.
    std::vector<std::string> recentStops;

    bool operator==(const CompanionStatus&) const = default;
};

struct CompanionKillResult {
    enum class Outcome { terminated, respawned, stillRunning, refused, stale, permissionDenied, failed };

    struct Summary {
        std::uint16_t port = 0;
        std::int32_t pid = 0;
        std::string name;

        bool operator==(const Summary&) const = default;
    };

    Outcome outcome = Outcome::failed;
    std::string message;
    std::optional<std::int32_t> signal;
    std::vector<std::string> warnings;
    double elapsedSeconds = 0;
    Summary server;
    std::optional<Summary> respawnedAs;

    bool operator==(const CompanionKillResult&) const = default;
};

struct CompanionResponse {
    enum class ErrorCode { unauthorized, badRequest, unsupportedVersion, tooLarge, internalError };

    std::int64_t version = CompanionProtocol::version;
    std::string id;
    bool ok = false;
    std::optional<ErrorCode> error;
    std::optional<std::string> message;
    std::optional<CompanionStatus> status;
    std::optional<CompanionKillResult> kill;

    CompanionResponse(std::string id, bool ok, std::optional<ErrorCode> error = std::nullopt,
                      std::optional<std::string> message = std::nullopt,
                      std::optional<CompanionStatus> status = std::nullopt,
                      std::optional<CompanionKillResult> kill = std::nullopt)
        : id(std::move(id)), ok(ok), error(error), message(std::move(message)), status(std::move(status)),
          kill(std::move(kill)) {}

    static CompanionResponse failure(ErrorCode code, std::string message, std::string id) {
        return CompanionResponse(std::move(id), false, code, std::move(message));
    }

    bool operator==(const CompanionResponse&) const = default;
};

std::string_view rawValue(CompanionRequest::Op value);
std::string_view rawValue(CompanionResponse::ErrorCode value);
std::string_view rawValue(CompanionKillResult::Outcome value);
std::optional<CompanionRequest::Op> companionOpFromRaw(std::string_view text);
std::optional<CompanionResponse::ErrorCode> companionErrorCodeFromRaw(std::string_view text);
std::optional<CompanionKillResult::Outcome> killOutcomeFromRaw(std::string_view text);

Json toJson(const CompanionRequest& value);
Json toJson(const CompanionStatus& value);
Json toJson(const CompanionKillResult::Summary& value);
Json toJson(const CompanionKillResult& value);
Json toJson(const CompanionResponse& value);

// Each throws DecodingError: a missing required key, a wrong type, an integer
// outside the field's width, an unknown raw value or a number that is not finite.
CompanionRequest companionRequestFromJson(const Json& json);
CompanionStatus companionStatusFromJson(const Json& json);
CompanionKillResult::Summary killSummaryFromJson(const Json& json);
CompanionKillResult companionKillResultFromJson(const Json& json);
CompanionResponse companionResponseFromJson(const Json& json);

}  // namespace lanternfig
