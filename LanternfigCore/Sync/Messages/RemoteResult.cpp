/*
 * Converts the answer to a stop command to and from JSON, with one table giving both directions of
 * the outcome's text so that writing and reading cannot drift apart.
 */
#include "Sync/Messages/RemoteResult.h"

#include "Support/RawValueTable.h"
#include "Support/SyncCoding.h"

namespace lanternfig {
namespace {

using O = RemoteResult::Outcome;
// The size has to match the number of enumerators, so a new outcome needs both a row and a larger
// count. The texts travel between devices, so changing one breaks peers that know the old
// spelling.
constexpr RawValueTable<O, 9> remoteOutcomes{{{
    {O::terminated, "terminated"},
    {O::respawned, "respawned"},
    {O::stillRunning, "still_running"},
    {O::refused, "refused"},
    {O::stale, "stale"},
    {O::permissionDenied, "permission_denied"},
    {O::failed, "failed"},
    {O::rejected, "rejected"},
    {O::companionUnavailable, "companion_unavailable"},
}}};

}  // namespace

std::string_view rawValue(RemoteResult::Outcome outcome) { return remoteOutcomes.raw(outcome); }

std::optional<RemoteResult::Outcome> remoteOutcomeFromRaw(std::string_view text) { return remoteOutcomes.parse(text); }

Json toJson(const RemoteResult& r) {
    Json j = Json::object();
    j["at"] = SyncCoding::encodeDate(r.at);
    j["commandID"] = r.commandID;
    j["macID"] = r.macID;
    j["message"] = r.message;
    j["outcome"] = rawValue(r.outcome);
    return j;
}

RemoteResult remoteResultFromJson(const Json& j) {
    RemoteResult r;
    r.at = SyncCoding::decodeDate(json::field(j, "at"), "at");
    r.commandID = json::decodeString(json::field(j, "commandID"), "commandID");
    r.macID = json::decodeString(json::field(j, "macID"), "macID");
    r.message = json::decodeString(json::field(j, "message"), "message");
    // A text outside the table fails the decode, so the struct's default outcome does not replace
    // an unknown one.
    r.outcome = json::decodeEnum(json::field(j, "outcome"), "outcome", remoteOutcomeFromRaw);
    return r;
}

}  // namespace lanternfig
