/*
 * Gives tunnel denials their wording for the user and converts the request and the reply to and
 * from JSON. Each writer and its reader must agree on key names and on which fields may be absent;
 * dates go through SyncCoding in both directions. The readers check structure and types only, so
 * whether a request is in date, meant for this computer or properly signed has to be decided
 * elsewhere.
 */
#include "Sync/Tunnel/TunnelMessages.h"

#include "Support/SyncCoding.h"

namespace lanternfig {

std::string_view message(TunnelDenial denial) {
    // Some denials share a text on purpose of the cases below, so the user's message does not tell
    // them apart: a malformed request and a bad signature read the same. There is no default,
    // which lets a compiler warn when a new denial has no text.
    switch (denial) {
        case TunnelDenial::notPaired: return "This phone isn't paired with this computer.";
        case TunnelDenial::malformed:
        case TunnelDenial::badSignature: return "The request couldn't be verified.";
        case TunnelDenial::wrongTarget: return "The request was meant for a different computer.";
        case TunnelDenial::expired:
        case TunnelDenial::notYetValid: return "The request expired or has a wrong date. Try again.";
        case TunnelDenial::replayed: return "That request was already used.";
        case TunnelDenial::notShared:
            return "This server isn't shared with your phone. On the computer, open Lanternfig's Settings → Phone and "
                   "turn on Share for it.";
        case TunnelDenial::notListed:
        case TunnelDenial::serverGone: return "That server isn't running any more.";
        case TunnelDenial::notWeb: return "Only web servers can be shared.";
        case TunnelDenial::tooManySessions: return "Too many sharing sessions are open. Stop one first.";
    }
    // Reached only by a value that is none of the cases above, such as a number cast to the enum.
    return "The request couldn't be verified.";
}

Json toJson(const TunnelRequest& r) {
    Json j = Json::object();
    j["expiresAt"] = SyncCoding::encodeDate(r.expiresAt);
    j["id"] = r.id;
    j["issuedAt"] = SyncCoding::encodeDate(r.issuedAt);
    j["issuer"] = r.issuer;
    j["serverID"] = r.serverID;
    j["target"] = r.target;
    return j;
}

TunnelRequest tunnelRequestFromJson(const Json& j) {
    json::requireObject(j, "tunnelRequest");
    TunnelRequest r;
    r.expiresAt = SyncCoding::decodeDate(json::field(j, "expiresAt"), "expiresAt");
    r.id = json::decodeString(json::field(j, "id"), "id");
    r.issuedAt = SyncCoding::decodeDate(json::field(j, "issuedAt"), "issuedAt");
    r.issuer = json::decodeString(json::field(j, "issuer"), "issuer");
    r.serverID = json::decodeString(json::field(j, "serverID"), "serverID");
    r.target = json::decodeString(json::field(j, "target"), "target");
    return r;
}

Json toJson(const TunnelReply& r) {
    Json j = Json::object();
    // Unset optionals are left out, not written as null. A refusal without port and expiry thus
    // has just granted, session and, if set, reason.
    if (r.expiresAt) j["expiresAt"] = SyncCoding::encodeDate(*r.expiresAt);
    j["granted"] = r.granted;
    if (r.port) j["port"] = *r.port;
    if (r.reason) j["reason"] = *r.reason;
    j["session"] = r.session;
    return j;
}

TunnelReply tunnelReplyFromJson(const Json& j) {
    json::requireObject(j, "tunnelReply");
    TunnelReply r;
    // An absent field leaves the optional empty. Nothing here ties the optionals to granted, so a
    // caller must test each before using it.
    if (const Json* v = json::optionalField(j, "expiresAt")) r.expiresAt = SyncCoding::decodeDate(*v, "expiresAt");
    r.granted = json::decodeBool(json::field(j, "granted"), "granted");
    if (const Json* v = json::optionalField(j, "port")) r.port = json::decodeInteger<std::uint16_t>(*v, "port");
    // Kept as plain text, so a reason this end does not know still decodes.
    if (const Json* v = json::optionalField(j, "reason")) r.reason = json::decodeString(*v, "reason");
    r.session = json::decodeString(json::field(j, "session"), "session");
    return r;
}

}  // namespace lanternfig
