#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"
#include "Support/SyncCoding.h"
#include "Sync/Crypto/DeviceSigner.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// The domain mixed into every signature, so a signature made for one kind of
// message is never accepted as another.
namespace SignedDomain {
inline constexpr std::string_view snapshot = "lanternfig.snapshot.v1";
inline constexpr std::string_view command = "lanternfig.command.v1";
inline constexpr std::string_view result = "lanternfig.result.v1";
inline constexpr std::string_view revocation = "lanternfig.revocation.v1";
inline constexpr std::string_view tunnelRequest = "lanternfig.tunnel.request.v1";
inline constexpr std::string_view tunnelReply = "lanternfig.tunnel.reply.v1";
}  // namespace SignedDomain

// Why a signed message did not open. `open` raises only wrongDomain,
// badSignature and malformed; the other two are kept for callers' use.
class SignedMessageError : public std::runtime_error {
public:
    enum class Case { wrongDomain, unknownSigner, badSignature, malformed, signerMismatch };

    explicit SignedMessageError(Case c);
    Case kind() const { return case_; }
    friend bool operator==(const SignedMessageError& a, const SignedMessageError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

// A value signed by its author's device key, carrying the payload bytes
// exactly as signed: receivers verify those bytes and decode them only after.
struct SignedMessage {
    std::string domain;
    std::string signer;  // device id of the signing device
    Bytes payload;       // the sorted-key JSON of the value
    Bytes signature;     // 64-byte r||s over signingInput(domain, payload)

    bool operator==(const SignedMessage&) const = default;

    // Signs the sorted-key JSON of `value` (found by its `toJson`). Throws what
    // encoding or the signer throws (SignError, EncodingError), unchanged.
    template <typename Value>
    static SignedMessage sign(const Value& value, std::string_view domain, std::string_view deviceID,
                              const DeviceSigner& signer) {
        return signPayload(bytesOfText(SyncCoding::encode(toJson(value))), domain, deviceID, signer);
    }
    static SignedMessage signPayload(ByteView payload, std::string_view domain, std::string_view deviceID,
                                     const DeviceSigner& signer);

    // The payload, once the domain is the expected one (else wrongDomain) and
    // the signature over it verifies with `publicKey` (else badSignature). The
    // `signer` field is not consulted: the caller chose the key.
    ByteView verifiedPayload(std::string_view expectedDomain, ByteView publicKey) const;

    // verifiedPayload, then `decode` (a record's fromJson) over the payload's
    // JSON; a payload that is not that record is malformed.
    template <typename Decode>
    auto open(std::string_view expectedDomain, ByteView publicKey, Decode decode) const
        -> decltype(decode(std::declval<const Json&>())) {
        ByteView verified = verifiedPayload(expectedDomain, publicKey);
        try {
            return decode(SyncCoding::decode(textOfBytes(verified)));
        } catch (const DecodingError&) {
            throw SignedMessageError(SignedMessageError::Case::malformed);
        }
    }
};

Json toJson(const SignedMessage& message);
SignedMessage signedMessageFromJson(const Json& json);

std::string encodeSignedMessage(const SignedMessage& message);
SignedMessage decodeSignedMessage(std::string_view text);

}  // namespace lanternfig
