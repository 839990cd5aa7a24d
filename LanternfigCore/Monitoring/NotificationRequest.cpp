/*
 * Converts notification kinds to their text and back through one shared table, so the two
 * directions cannot drift apart.
 */
#include "Monitoring/NotificationRequest.h"

#include "Support/RawValueTable.h"

namespace lanternfig {

namespace {

using Kind = NotificationRequest::Kind;

// The count has to match the rows: a kind added to the enum needs its own row here.
constexpr RawValueTable<Kind, 5> notificationKindValues{{{
    {Kind::appeared, "appeared"},
    {Kind::disappeared, "disappeared"},
    {Kind::respawned, "respawned"},
    {Kind::remoteKill, "remoteKill"},
    {Kind::tunnel, "tunnel"},
}}};

}  // namespace

std::string_view rawValue(NotificationRequest::Kind kind) { return notificationKindValues.raw(kind); }
std::optional<NotificationRequest::Kind> notificationKindFromRaw(std::string_view text) {
    return notificationKindValues.parse(text);
}

}  // namespace lanternfig
