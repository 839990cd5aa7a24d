/*
 * Signs a payload under a domain string, checks such messages, and converts them to and from JSON.
 * Signing and checking both build their input with SyncCoding::signingInput, so a change to that
 * input on one side alone makes verification fail. Decoding checks no signature: a decoded message
 * stays unverified until verifiedPayload returns.
 */
#include "Sync/Crypto/SignedMessage.h"

#include "Sync/Crypto/SignatureCheck.h"

namespace lanternfig {
namespace {

const char* describe(SignedMessageError::Case c) {
    switch (c) {
        case SignedMessageError::Case::wrongDomain: return "signed message: wrong domain";
        case SignedMessageError::Case::unknownSigner: return "signed message: unknown signer";
        case SignedMessageError::Case::badSignature: return "signed message: bad signature";
        case SignedMessageError::Case::malformed: return "signed message: malformed payload";
        case SignedMessageError::Case::signerMismatch: return "signed message: signer mismatch";
    }
    // Reached only by a value outside the listed cases.
    return "signed message error";
}

}  // namespace

SignedMessageError::SignedMessageError(Case c) : std::runtime_error(describe(c)), case_(c) {}

SignedMessage SignedMessage::signPayload(ByteView payload, std::string_view domain, std::string_view deviceID,
                                         const DeviceSigner& signer) {
    SignedMessage message;
    message.domain = std::string(domain);
    message.signer = std::string(deviceID);
    message.payload.assign(payload.begin(), payload.end());
    message.signature = signer.sign(SyncCoding::signingInput(domain, payload));
    return message;
}

// The caller chooses the key; the signer field is not consulted here.
ByteView SignedMessage::verifiedPayload(std::string_view expectedDomain, ByteView publicKey) const {
    // Compared before the signature, so a message for another domain reports wrongDomain even if
    // its signature is bad too.
    if (domain != expectedDomain) throw SignedMessageError(SignedMessageError::Case::wrongDomain);
    if (!SignatureCheck::isValid(signature, SyncCoding::signingInput(expectedDomain, payload), publicKey)) {
        throw SignedMessageError(SignedMessageError::Case::badSignature);
    }
    // The view points into this message's own payload, so it must not outlive the message or a
    // change to that payload.
    return payload;
}

Json toJson(const SignedMessage& message) {
    Json j = Json::object();
    j["domain"] = message.domain;
    j["payload"] = SyncCoding::encodeBytes(message.payload);
    j["signature"] = SyncCoding::encodeBytes(message.signature);
    j["signer"] = message.signer;
    return j;
}

SignedMessage signedMessageFromJson(const Json& j) {
    SignedMessage message;
    message.domain = json::decodeString(json::field(j, "domain"), "domain");
    message.payload = SyncCoding::decodeBytes(json::field(j, "payload"), "payload");
    message.signature = SyncCoding::decodeBytes(json::field(j, "signature"), "signature");
    message.signer = json::decodeString(json::field(j, "signer"), "signer");
    return message;
}

std::string encodeSignedMessage(const SignedMessage& message) { return SyncCoding::encode(toJson(message)); }

SignedMessage decodeSignedMessage(std::string_view text) { return signedMessageFromJson(SyncCoding::decode(text)); }

}  // namespace lanternfig
