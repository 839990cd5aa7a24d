// Any bytes as a signed message from a peer: decoding and opening never
// crash; a decoded message re-encodes to bytes that decode to the same
// message. Its payload, signed again with a known key, always passes the
// signature check, so opening then fails only as malformed, and whatever
// record opens re-encodes to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Messages/RemoteResult.h"
#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Messages/SyncSnapshot.h"

using namespace lanternfig;

namespace {

const SoftwareSigner& fuzzKey() {
    static const SoftwareSigner key = [] {
        Bytes scalar(32, 0x11);
        return SoftwareSigner::fromRawRepresentation(scalar);
    }();
    return key;
}

template <typename Decode>
void openAs(const SignedMessage& received, std::string_view domain, Decode decode) {
    const Bytes publicKey = fuzzKey().publicKey();
    try {
        received.open(domain, publicKey, decode);  // a random signature from the fuzzer does not verify
    } catch (const SignedMessageError&) {
    }
    SignedMessage resigned = SignedMessage::signPayload(received.payload, domain, received.signer, fuzzKey());
    try {
        auto value = resigned.open(domain, publicKey, decode);
        auto again = decode(SyncCoding::decode(SyncCoding::encode(toJson(value))));
        if (SyncCoding::encode(toJson(again)) != SyncCoding::encode(toJson(value))) std::abort();
    } catch (const SignedMessageError& error) {
        if (error.kind() != SignedMessageError::Case::malformed) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SignedMessage message;
    try {
        message = decodeSignedMessage(text);
    } catch (const DecodingError&) {
        return 0;
    }
    std::string once = encodeSignedMessage(message);
    if (decodeSignedMessage(once) != message || encodeSignedMessage(decodeSignedMessage(once)) != once) std::abort();

    openAs(message, SignedDomain::command, remoteCommandFromJson);
    openAs(message, SignedDomain::result, remoteResultFromJson);
    openAs(message, SignedDomain::revocation, revocationNoticeFromJson);
    openAs(message, SignedDomain::snapshot, syncSnapshotFromJson);
    return 0;
}
