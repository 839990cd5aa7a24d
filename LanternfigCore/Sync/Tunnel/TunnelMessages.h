#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// The phone's request to reach one shared server, the payload of a signed
// message under "lanternfig.tunnel.request.v1" (kind "tunnelOpen").
struct TunnelRequest {
    std::string id;        // a fresh UUID text; the computer refuses it a second time
    std::string issuer;    // the phone's device id
    std::string target;    // the computer's device id
    std::string serverID;  // the server's id on that computer
    Timestamp issuedAt;
    Timestamp expiresAt;

    bool operator==(const TunnelRequest&) const = default;
};

// The computer's answer, under "lanternfig.tunnel.reply.v1" (kind "tunnelReply").
struct TunnelReply {
    std::string session;  // a grant: the session's UUID text; a refusal: the request's id or ""
    bool granted = false;
    std::optional<std::uint16_t> port;     // a grant: the server's port on the computer
    std::optional<Timestamp> expiresAt;    // a grant: when the computer ends the session
    std::optional<std::string> reason;     // a refusal: the denial's sentence

    bool operator==(const TunnelReply&) const = default;
};

// Why the computer refused; several share a sentence.
enum class TunnelDenial {
    notPaired,
    malformed,
    badSignature,
    wrongTarget,
    expired,
    notYetValid,
    replayed,
    notShared,
    notListed,
    notWeb,
    tooManySessions,
    serverGone,
};

std::string_view message(TunnelDenial denial);

Json toJson(const TunnelRequest& request);
// All six keys are required.
TunnelRequest tunnelRequestFromJson(const Json& json);
// "port", "expiresAt" and "reason" only when present.
Json toJson(const TunnelReply& reply);
TunnelReply tunnelReplyFromJson(const Json& json);

}  // namespace lanternfig
