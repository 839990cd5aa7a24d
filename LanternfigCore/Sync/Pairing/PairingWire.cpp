/*
 * Turns the four pairing messages into JSON envelope bodies and back. Encoding goes through
 * toJson, and pairingBody writes the text out as bytes; decoding runs the other way through
 * parsedPairingBody and the matching FromJson function. Both directions spell the same key
 * strings, so a key renamed in one must be renamed in the other and on the peer device. Nothing is
 * kept between calls.
 */
#include "Sync/Pairing/PairingWire.h"

#include "Support/SyncCoding.h"

namespace lanternfig::PairingWire {
namespace {

// The text is copied byte for byte, with no terminator and no length in front, so the body is the
// JSON alone.
Bytes pairingBody(const Json& json) {
    std::string text = SyncCoding::encode(json);
    return Bytes(text.begin(), text.end());
}

Json parsedPairingBody(ByteView body) { return SyncCoding::decode(textOfBytes(body)); }

}  // namespace

Json toJson(const Commit& m) {
    Json j = Json::object();
    j["commitment"] = SyncCoding::encodeBytes(m.commitment);
    j["phoneName"] = m.phoneName;
    j["session"] = m.session;
    return j;
}

Json toJson(const Offer& m) {
    Json j = Json::object();
    j["agreementKey"] = SyncCoding::encodeBytes(m.agreementKey);
    // Qualified because the toJson overloads of this namespace hide the outer ones from ordinary
    // lookup.
    j["mac"] = lanternfig::toJson(m.mac);
    j["nonce"] = SyncCoding::encodeBytes(m.nonce);
    j["session"] = m.session;
    return j;
}

Json toJson(const Reveal& m) {
    Json j = Json::object();
    j["agreementKey"] = SyncCoding::encodeBytes(m.agreementKey);
    j["nonce"] = SyncCoding::encodeBytes(m.nonce);
    j["phone"] = lanternfig::toJson(m.phone);
    j["session"] = m.session;
    return j;
}

Json toJson(const Decision& m) {
    Json j = Json::object();
    j["accepted"] = m.accepted;
    if (!m.reason.empty()) j["reason"] = m.reason;
    j["session"] = m.session;
    return j;
}

// Fields are read one after the other and the first bad one throws, so a caller gets a whole
// message or none.
Commit commitFromJson(const Json& j) {
    Commit m;
    m.commitment = SyncCoding::decodeBytes(json::field(j, "commitment"), "commitment");
    m.phoneName = json::decodeString(json::field(j, "phoneName"), "phoneName");
    m.session = json::decodeString(json::field(j, "session"), "session");
    return m;
}

Offer offerFromJson(const Json& j) {
    Offer m;
    m.agreementKey = SyncCoding::decodeBytes(json::field(j, "agreementKey"), "agreementKey");
    m.mac = deviceInfoFromJson(json::field(j, "mac"));
    m.nonce = SyncCoding::decodeBytes(json::field(j, "nonce"), "nonce");
    m.session = json::decodeString(json::field(j, "session"), "session");
    return m;
}

Reveal revealFromJson(const Json& j) {
    Reveal m;
    m.agreementKey = SyncCoding::decodeBytes(json::field(j, "agreementKey"), "agreementKey");
    m.nonce = SyncCoding::decodeBytes(json::field(j, "nonce"), "nonce");
    m.phone = deviceInfoFromJson(json::field(j, "phone"));
    m.session = json::decodeString(json::field(j, "session"), "session");
    return m;
}

Decision decisionFromJson(const Json& j) {
    Decision m;
    m.accepted = json::decodeBool(json::field(j, "accepted"), "accepted");
    // The counterpart of the key left out by toJson: an empty reason comes back as an empty
    // string, so a decision compares equal after a round trip.
    m.reason = json::decodeOptional(j, "reason", json::decodeString).value_or("");
    m.session = json::decodeString(json::field(j, "session"), "session");
    return m;
}

Bytes encode(const Commit& m) { return pairingBody(toJson(m)); }
Bytes encode(const Offer& m) { return pairingBody(toJson(m)); }
Bytes encode(const Reveal& m) { return pairingBody(toJson(m)); }
Bytes encode(const Decision& m) { return pairingBody(toJson(m)); }

Commit decodeCommit(ByteView body) { return commitFromJson(parsedPairingBody(body)); }
Offer decodeOffer(ByteView body) { return offerFromJson(parsedPairingBody(body)); }
Reveal decodeReveal(ByteView body) { return revealFromJson(parsedPairingBody(body)); }
Decision decodeDecision(ByteView body) { return decisionFromJson(parsedPairingBody(body)); }

}  // namespace lanternfig::PairingWire
