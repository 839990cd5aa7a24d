/*
 * Checks messages that carry a signed payload together with its domain and signer. Signing encodes
 * a record to JSON and signs the domain, a zero byte and those exact bytes; opening takes the
 * expected domain, a key chosen by the caller and a decoder for the record. The tests follow one
 * revocation notice through signing, text encoding, decoding and opening, then spoil one thing at
 * a time and compare the kind of error. The signature has to be checked before the payload is
 * decoded, so the decoder sees only verified bytes.
 */
#include "Sync/Crypto/SignedMessage.h"

#include <gtest/gtest.h>

#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "testing/Hex.h"

namespace lanternfig {
namespace {

using testing::fromHex;
using testing::toHex;

// One fixed key, built on first use and shared by the tests, so the id derived from it is the same
// in every run.
const SoftwareSigner& phoneKey() {
    static const SoftwareSigner key =
        SoftwareSigner::fromRawRepresentation(fromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    return key;
}

// Gives equal values on each call, so a test can compare an opened notice with a new one.
RevocationNotice notice() { return {"b18b86ce1389e46de87aa4a5131ce83c", "0123456789abcdef0123456789abcdef", Timestamp::fromSeconds(1700000000)}; }

// Turns a failed open into its error kind. An open that succeeds records a failure and returns
// unknownSigner, which no caller here expects, so the comparison fails as well. Exceptions of
// other types pass through.
SignedMessageError::Case openFailure(const SignedMessage& message, std::string_view domain, ByteView key) {
    try {
        message.open(domain, key, revocationNoticeFromJson);
    } catch (const SignedMessageError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "opened";
    return SignedMessageError::Case::unknownSigner;
}

TEST(SignedMessage, SigningInputIsDomainZeroPayload) {
    // The expected hex ends in 00, the separator, and 7b7d, the two characters of the payload.
    EXPECT_EQ(toHex(SyncCoding::signingInput(SignedDomain::command, bytesOfText("{}"))),
              "6c616e7465726e6669672e636f6d6d616e642e7631007b7d");
}

TEST(SignedMessage, CarriesThePayloadExactlyAsSigned) {
    const std::string id = DeviceInfo::deriveID(phoneKey().publicKey());
    SignedMessage message = SignedMessage::sign(notice(), SignedDomain::revocation, id, phoneKey());
    EXPECT_EQ(textOfBytes(message.payload), SyncCoding::encode(toJson(notice())));
    EXPECT_EQ(message.signer, id);
    EXPECT_EQ(message.domain, "lanternfig.revocation.v1");
    EXPECT_EQ(message.open(SignedDomain::revocation, phoneKey().publicKey(), revocationNoticeFromJson), notice());

    std::string text = encodeSignedMessage(message);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Together with the next line it pins the order domain, payload, signature, signer.
    EXPECT_EQ(text.rfind("{\"domain\":\"lanternfig.revocation.v1\",\"payload\":\"", 0), 0u) << text;
    EXPECT_LT(text.find("\"signature\":"), text.find("\"signer\":"));
    EXPECT_EQ(decodeSignedMessage(text), message);

    SignedMessage again = SignedMessage::sign(notice(), SignedDomain::revocation, id, phoneKey());
    EXPECT_EQ(again.payload, message.payload) << "sorted keys: equal values give equal payloads";

    // Whatever the signer field says, the key the caller chose decides.
    SignedMessage otherSigner = message;
    otherSigner.signer = "someone else";
    EXPECT_NO_THROW(otherSigner.open(SignedDomain::revocation, phoneKey().publicKey(), revocationNoticeFromJson));

    // Keys a record does not know are ignored once the bytes verified.
    SignedMessage extra = SignedMessage::signPayload(
        bytesOfText("{\"at\":1,\"from\":\"a\",\"later\":[true],\"revoked\":\"b\"}"), SignedDomain::revocation, id,
        phoneKey());
    // The value 1 under "at" reads as one millisecond, and the unknown "later" key does not stop
    // the decoding.
    EXPECT_EQ(extra.open(SignedDomain::revocation, phoneKey().publicKey(), revocationNoticeFromJson),
              (RevocationNotice{"a", "b", Timestamp::fromMilliseconds(1)}));
}

TEST(SignedMessage, EveryWayOfFailingToOpen) {
    using Case = SignedMessageError::Case;
    const SoftwareSigner other = SoftwareSigner::generate();
    const Bytes key = phoneKey().publicKey();
    SignedMessage good = SignedMessage::sign(notice(), SignedDomain::revocation, "id", phoneKey());

    SignedMessage rewritten = good;
    // Changes the field but not the signature, which still covers the revocation domain. Opened as
    // a command, the field agrees and the signature fails; opened as a revocation, the field
    // itself disagrees.
    rewritten.domain = std::string(SignedDomain::command);
    SignedMessage tampered = good;
    // Replaces the closing brace, so the payload is no longer valid JSON either, yet the expected
    // error is the signature's.
    tampered.payload.back() = '!';
    SignedMessage shortSignature = good;
    shortSignature.signature.pop_back();
    // Signed below under the revocation domain with the right key, so domain and signature both
    // pass and only reading it as a notice can fail.
    RemoteCommand command{"C1", "p", "m", "0123abcd", false, Timestamp::fromSeconds(1), Timestamp::fromSeconds(2)};
    Bytes truncatedKey(key.begin() + 1, key.end());

    struct Row {
        std::string what;
        SignedMessage message;
        std::string_view domain;
        Bytes key;
        Case expected;
    } rows[] = {
        {"domain rewritten, opened as the new domain", rewritten, SignedDomain::command, key, Case::badSignature},
        {"domain rewritten, opened as the signed domain", rewritten, SignedDomain::revocation, key, Case::wrongDomain},
        {"another key", good, SignedDomain::revocation, other.publicKey(), Case::badSignature},
        {"a key without its 0x04 prefix", good, SignedDomain::revocation, truncatedKey, Case::badSignature},
        {"payload changed after signing", tampered, SignedDomain::revocation, key, Case::badSignature},
        {"63-byte signature", shortSignature, SignedDomain::revocation, key, Case::badSignature},
        {"a signed command opened as a notice",
         SignedMessage::sign(command, SignedDomain::revocation, "id", phoneKey()), SignedDomain::revocation, key,
         Case::malformed},
        {"a signed empty payload", SignedMessage::signPayload({}, SignedDomain::revocation, "id", phoneKey()),
         SignedDomain::revocation, key, Case::malformed},
        {"a signed payload that is not JSON",
         SignedMessage::signPayload(bytesOfText("{\"at\":"), SignedDomain::revocation, "id", phoneKey()),
         SignedDomain::revocation, key, Case::malformed},
    };
    for (const auto& row : rows) EXPECT_EQ(openFailure(row.message, row.domain, row.key), row.expected) << row.what;

    // A signature is checked before the payload is read: a bad signature over
    // bytes that are not JSON is a bad signature, not a malformed payload.
    SignedMessage garbage = good;
    garbage.payload = {0xFF, 0x00};
    EXPECT_EQ(openFailure(garbage, SignedDomain::revocation, key), Case::badSignature);
}

TEST(SignedMessage, DecodingRefusesMissingOrMistypedFields) {
    // In turn: no domain, a three-character payload string that does not decode, an array as the
    // signature and a number as the domain.
    for (std::string_view text : {
             "{\"payload\":\"\",\"signature\":\"\",\"signer\":\"s\"}",
             "{\"domain\":\"d\",\"payload\":\"e30\",\"signature\":\"\",\"signer\":\"s\"}",
             "{\"domain\":\"d\",\"payload\":\"\",\"signature\":[],\"signer\":\"s\"}",
             "{\"domain\":1,\"payload\":\"\",\"signature\":\"\",\"signer\":\"s\"}",
         }) {
        EXPECT_THROW(decodeSignedMessage(text), DecodingError) << text;
    }
}

}  // namespace
}  // namespace lanternfig
