/*
 * Converts the Companion's request and response records to and from JSON. The toJson overloads
 * nest: a response holds the status or kill result it carries, and a kill result holds its server
 * summaries. The FromJson functions read the same nesting back. Enum values travel as text from
 * three constant tables that serve both directions, so what is written here can be read here. No
 * state is kept, and a reader either returns a whole record or throws, so a caller does not see a
 * half-filled one.
 */
#include "Companion/CompanionMessages.h"

#include <cmath>

#include "Support/RawValueTable.h"

namespace lanternfig {

namespace {

using Op = CompanionRequest::Op;
using ErrorCode = CompanionResponse::ErrorCode;
using Outcome = CompanionKillResult::Outcome;

// These texts are the wire format: changing one breaks the exchange with a program that still uses
// the old text. A new enumerator needs its own row and a higher count in the type.
constexpr RawValueTable<Op, 3> ops{{{{Op::status, "status"}, {Op::kill, "kill"}, {Op::forceKill, "forceKill"}}}};
constexpr RawValueTable<ErrorCode, 5> errorCodes{{{{ErrorCode::unauthorized, "unauthorized"},
                                                  {ErrorCode::badRequest, "badRequest"},
                                                  {ErrorCode::unsupportedVersion, "unsupportedVersion"},
                                                  {ErrorCode::tooLarge, "tooLarge"},
                                                  {ErrorCode::internalError, "internalError"}}}};
// Here the texts are not always the enumerator names: stillRunning travels as "still_running" and
// permissionDenied as "permission_denied".
constexpr RawValueTable<Outcome, 7> outcomes{{{{Outcome::terminated, "terminated"},
                                               {Outcome::respawned, "respawned"},
                                               {Outcome::stillRunning, "still_running"},
                                               {Outcome::refused, "refused"},
                                               {Outcome::stale, "stale"},
                                               {Outcome::permissionDenied, "permission_denied"},
                                               {Outcome::failed, "failed"}}}};

// JSON has no infinity; a number too large for a double would not survive a
// round trip, so it is refused like any other corrupt value.
double finiteDouble(const Json& value, std::string_view key) {
    double d = json::decodeDouble(value, key);
    if (!std::isfinite(d)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "number is not finite");
    }
    return d;
}

// For required strings only. Optional ones go through json::decodeOptional, where a missing key is
// not an error.
std::string stringField(const Json& object, std::string_view key) {
    return json::decodeString(json::field(object, key), key);
}

}  // namespace

std::string_view rawValue(CompanionRequest::Op value) { return ops.raw(value); }
std::string_view rawValue(CompanionResponse::ErrorCode value) { return errorCodes.raw(value); }
std::string_view rawValue(CompanionKillResult::Outcome value) { return outcomes.raw(value); }
// Handed to json::decodeEnum as its parser; an empty result marks an unknown text, which ends as a
// DecodingError.
std::optional<CompanionRequest::Op> companionOpFromRaw(std::string_view text) { return ops.parse(text); }
std::optional<CompanionResponse::ErrorCode> companionErrorCodeFromRaw(std::string_view text) {
    return errorCodes.parse(text);
}
std::optional<CompanionKillResult::Outcome> killOutcomeFromRaw(std::string_view text) { return outcomes.parse(text); }

// The assignments follow the order of the struct's fields, which is the promised key order, so a
// new field belongs at its own place and not simply at the end.
Json toJson(const CompanionRequest& value) {
    Json json = Json::object();
    json["version"] = value.version;
    json["id"] = value.id;
    json["op"] = rawValue(value.op);
    if (value.serverID) json["serverID"] = *value.serverID;
    return json;
}

Json toJson(const CompanionStatus& value) {
    Json json = Json::object();
    json["companionVersion"] = value.companionVersion;
    json["protocolVersion"] = value.protocolVersion;
    json["pid"] = value.pid;
    json["uptimeSeconds"] = value.uptimeSeconds;
    if (!value.recentStops.empty()) json["recentStops"] = value.recentStops;
    return json;
}

Json toJson(const CompanionKillResult::Summary& value) {
    Json json = Json::object();
    json["port"] = value.port;
    json["pid"] = value.pid;
    json["name"] = value.name;
    return json;
}

Json toJson(const CompanionKillResult& value) {
    Json json = Json::object();
    json["outcome"] = rawValue(value.outcome);
    json["message"] = value.message;
    if (value.signal) json["signal"] = *value.signal;
    // Written even when empty, unlike recentStops, because the reader requires this key.
    json["warnings"] = value.warnings;
    json["elapsedSeconds"] = value.elapsedSeconds;
    json["server"] = toJson(value.server);
    if (value.respawnedAs) json["respawnedAs"] = toJson(*value.respawnedAs);
    return json;
}

// A response made by failure(badRequest, "x", "") gives version, an empty id, ok false, error
// "badRequest" and message "x", with no status or kill key.
Json toJson(const CompanionResponse& value) {
    Json json = Json::object();
    json["version"] = value.version;
    json["id"] = value.id;
    json["ok"] = value.ok;
    if (value.error) json["error"] = rawValue(*value.error);
    if (value.message) json["message"] = *value.message;
    if (value.status) json["status"] = toJson(*value.status);
    if (value.kill) json["kill"] = toJson(*value.kill);
    return json;
}

// The version is only decoded here, not compared with ours, so a request of version 2 whose fields
// are otherwise valid still yields a record. The server can then refuse it by number and repeat
// its id.
CompanionRequest companionRequestFromJson(const Json& json) {
    auto version = json::decodeInteger<std::int64_t>(json::field(json, "version"), "version");
    auto id = stringField(json, "id");
    auto op = json::decodeEnum<Op>(json::field(json, "op"), "op", companionOpFromRaw);
    auto serverID = json::decodeOptional(json, "serverID", json::decodeString);
    // The constructor takes its arguments in another order than the fields. Decoding into locals
    // first keeps the checks in field order, so with several bad fields the first one in that
    // order decides the error.
    return CompanionRequest(op, std::move(serverID), std::move(id), version);
}

CompanionStatus companionStatusFromJson(const Json& json) {
    CompanionStatus status;
    status.companionVersion = stringField(json, "companionVersion");
    status.protocolVersion = json::decodeInteger<std::int64_t>(json::field(json, "protocolVersion"), "protocolVersion");
    status.pid = json::decodeInteger<std::int32_t>(json::field(json, "pid"), "pid");
    status.uptimeSeconds = finiteDouble(json::field(json, "uptimeSeconds"), "uptimeSeconds");
    // The writer leaves out an empty list, so a missing key becomes an empty list again and the
    // status compares equal after a round trip.
    status.recentStops =
        json::decodeOptional(json, "recentStops", json::decodeStringArray).value_or(std::vector<std::string>{});
    return status;
}

CompanionKillResult::Summary killSummaryFromJson(const Json& json) {
    CompanionKillResult::Summary summary;
    // The 16-bit type sets the range: 65535 is accepted, while 65536 or -1 throws instead of
    // wrapping to another port.
    summary.port = json::decodeInteger<std::uint16_t>(json::field(json, "port"), "port");
    summary.pid = json::decodeInteger<std::int32_t>(json::field(json, "pid"), "pid");
    summary.name = stringField(json, "name");
    return summary;
}

CompanionKillResult companionKillResultFromJson(const Json& json) {
    CompanionKillResult result;
    result.outcome = json::decodeEnum<Outcome>(json::field(json, "outcome"), "outcome", killOutcomeFromRaw);
    result.message = stringField(json, "message");
    result.signal = json::decodeOptional(json, "signal", json::decodeInteger<std::int32_t>);
    result.warnings = json::decodeStringArray(json::field(json, "warnings"), "warnings");
    result.elapsedSeconds = finiteDouble(json::field(json, "elapsedSeconds"), "elapsedSeconds");
    result.server = killSummaryFromJson(json::field(json, "server"));
    // The optional members that are objects are tested by pointer, because their readers take only
    // the value, not the value and key that decoders such as decodeString take. Without the key,
    // respawnedAs stays empty.
    if (const Json* respawned = json::optionalField(json, "respawnedAs")) {
        result.respawnedAs = killSummaryFromJson(*respawned);
    }
    return result;
}

CompanionResponse companionResponseFromJson(const Json& json) {
    auto version = json::decodeInteger<std::int64_t>(json::field(json, "version"), "version");
    CompanionResponse response(stringField(json, "id"), json::decodeBool(json::field(json, "ok"), "ok"));
    // The constructor takes no version and leaves our own in place; this puts back the one the
    // sender wrote.
    response.version = version;
    if (const Json* error = json::optionalField(json, "error")) {
        // An error text that is not in the table fails the whole response, not just this field.
        response.error = json::decodeEnum<ErrorCode>(*error, "error", companionErrorCodeFromRaw);
    }
    response.message = json::decodeOptional(json, "message", json::decodeString);
    if (const Json* status = json::optionalField(json, "status")) response.status = companionStatusFromJson(*status);
    if (const Json* kill = json::optionalField(json, "kill")) response.kill = companionKillResultFromJson(*kill);
    return response;
}

}  // namespace lanternfig
