// Pairing's computations: ECDH on P-256 (RFC 5903 section 8.1) and
// HKDF-SHA256 (RFC 5869 test case 1) as known answers, then the commitment,
// the code and the pair key pinned for fixed inputs, so that a change of byte
// order, length or domain fails here.
//
// The pinned answers were computed once with Debian's python3-cryptography
// and hashlib, outside this code: signing keys from the scalars below
// (ec.derive_private_key, X962 uncompressed), commitment = sha256(
// b"lanternfig.paircommit.v1" + b"phone\0" + phoneSigningKey + phoneAgreement
// + phoneNonce); transcript = b"mac\0" + macSigningKey + b"phone\0" +
// phoneSigningKey + macAgreement + phoneAgreement + macNonce + phoneNonce;
// code from sha256(b"lanternfig.paircode.v1" + transcript)[:4] big-endian
// mod 1e6; pair key = HKDF(SHA256, length 32, salt sha256(transcript),
// info b"lanternfig.pairkey.v1").derive(ECDH(i, g^r)).
#include <gtest/gtest.h>

#include <regex>

#include "Sync/Crypto/Hkdf.h"
#include "Sync/Crypto/P256.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "testing/Hex.h"

namespace lanternfig {
namespace {

using testing::fromHex;
using testing::toHex;

// RFC 5903 section 8.1: the initiator's i and g^i, the responder's r and
// g^r, and the x coordinate of g^ir.
const Bytes rfcI = fromHex("C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433");
// Public keys here are uncompressed X9.62 points: the byte 0x04, then x and y of 32 bytes each, 65
// in all.
const Bytes rfcGi = fromHex(
    "04DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180"
    "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3");
const Bytes rfcR = fromHex("C6EF9C5D78AE012A011164ACB397CE2088685D8F06BF9BE0B283AB46476BEE53");
const Bytes rfcGr = fromHex(
    "04D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63"
    "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB");
const Bytes rfcGirX = fromHex("D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE");

// The computer signs with the key of RFC 6979 A.2.5, the phone with the scalar 0x11 repeated.
const Bytes macSigningKey = fromHex(
    "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
const Bytes phoneSigningKey = fromHex(
    "040217e617f0b6443928278f96999e69a23a4f2c152bdf6d6cdf66e5b80282d4ed"
    "194a7debcb97712d2dda3ca85aa8765a56f45fc758599652f2897c65306e5794");

// Fixed inputs for both ends, with the mac holding the RFC's i and the phone its r. Changing a key
// or nonce here invalidates the pinned answers, which were computed from exactly these bytes.
struct PinnedPairing {
    DeviceInfo mac = DeviceInfo::make("Studio", DeviceRole::mac, macSigningKey);
    DeviceInfo phone = DeviceInfo::make("Pocket", DeviceRole::phone, phoneSigningKey);
    AgreementKey macAgree = AgreementKey::fromRawRepresentation(rfcI);
    AgreementKey phoneAgree = AgreementKey::fromRawRepresentation(rfcR);
    Bytes macNonce = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes phoneNonce = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

    PairingCrypto::Transcript transcript() const {
        return {mac, phone, macAgree.publicKey(), phoneAgree.publicKey(), macNonce, phoneNonce};
    }
};

// A missing key becomes an empty vector, so comparing against a known 32-byte answer fails as a
// normal mismatch and no empty optional is dereferenced.
Bytes secretCopy(const std::optional<SecretBytes>& key) {
    return key ? Bytes(key->view().begin(), key->view().end()) : Bytes{};
}

TEST(PairingCrypto, EcdhKnownAnswerOfRFC5903) {
    AgreementKey initiator = AgreementKey::fromRawRepresentation(rfcI);
    AgreementKey responder = AgreementKey::fromRawRepresentation(rfcR);
    EXPECT_EQ(initiator.publicKey(), rfcGi);
    EXPECT_EQ(responder.publicKey(), rfcGr);
    // Each side combines its own scalar with the other's public point. (g^r)^i and (g^i)^r are the
    // same point, so both calls must give the same x coordinate, which alone is the shared secret.
    EXPECT_EQ(secretCopy(P256::sharedSecret(initiator.handle(), rfcGr)), rfcGirX);
    EXPECT_EQ(secretCopy(P256::sharedSecret(responder.handle(), rfcGi)), rfcGirX);
}

TEST(PairingCrypto, HkdfKnownAnswerOfRFC5869) {
    // Arguments run input key, salt, info, length. The 42 bytes asked for exceed one SHA-256
    // output of 32, so the expansion needs a second round, cut to its first 10 bytes.
    SecretBytes okm = hkdfSha256(Bytes(22, 0x0b), fromHex("000102030405060708090a0b0c"),
                                 fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(toHex(Bytes(okm.view().begin(), okm.view().end())),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(PairingCrypto, PinnedCommitmentCodeAndKey) {
    PinnedPairing p;
    // 4 for "mac" and its zero byte, 65 for a signing key, 6 for "phone" and its zero byte, 65 for
    // the other signing key, 2 x 65 for the agreement keys and 2 x 16 for the nonces: 302.
    EXPECT_EQ(p.transcript().bytes().size(), 302u);
    EXPECT_EQ(toHex(PairingCrypto::commitment(p.phone, p.phoneAgree.publicKey(), p.phoneNonce)),
              "69d6ecc15b3d5fa019825e3682baafa8ca89fd512dfcdeeafc28999ea16deab4");
    EXPECT_EQ(PairingCrypto::code(p.transcript()), "268 246");
    EXPECT_EQ(toHex(secretCopy(PairingCrypto::deriveKey(p.macAgree, p.phoneAgree.publicKey(), p.transcript()))),
              "0640e9a62ef3921e2e6678184eeee61efba42bfeabf6b10dfa0547472cd757d0");
}

TEST(PairingCrypto, DomainsDifferFromEachOtherAndFromSignatures) {
    // Domains keep output made for one use from counting for another, which works as long as no
    // two are equal. Nine names make 36 pairs. A new domain is covered once it is added to this
    // list by hand.
    const std::string_view domains[] = {PairingCrypto::Domain::commitment, PairingCrypto::Domain::code,
                                        PairingCrypto::Domain::pairKey,   SignedDomain::snapshot,
                                        SignedDomain::command,            SignedDomain::result,
                                        SignedDomain::revocation,         SignedDomain::tunnelRequest,
                                        SignedDomain::tunnelReply};
    for (std::size_t a = 0; a < std::size(domains); ++a) {
        for (std::size_t b = a + 1; b < std::size(domains); ++b) EXPECT_NE(domains[a], domains[b]);
    }
}

TEST(PairingCrypto, BothEndsAgreeOnCodeAndKeyWithFreshKeys) {
    DeviceInfo mac = DeviceInfo::make("Studio", DeviceRole::mac, macSigningKey);
    DeviceInfo phone = DeviceInfo::make("Pocket", DeviceRole::phone, phoneSigningKey);
    AgreementKey macAgree = AgreementKey::generate(), phoneAgree = AgreementKey::generate();
    Bytes macNonce = PairingCrypto::randomBytes(16), phoneNonce = PairingCrypto::randomBytes(16);

    // Both ends pass the mac's values before the phone's; were each to put its own first, the
    // transcripts and so the codes would differ.
    std::string macCode = PairingCrypto::code(mac, phone, macAgree.publicKey(), phoneAgree.publicKey(), macNonce, phoneNonce);
    std::string phoneCode = PairingCrypto::code(mac, phone, macAgree.publicKey(), phoneAgree.publicKey(), macNonce, phoneNonce);
    auto macKey = PairingCrypto::deriveKey(macAgree, phoneAgree.publicKey(), mac, phone, macAgree.publicKey(),
                                           phoneAgree.publicKey(), macNonce, phoneNonce);
    // What differs between the ends is the first two arguments: one's own private key and the
    // peer's public key. The remaining six form the transcript and stay in the same order.
    auto phoneKey = PairingCrypto::deriveKey(phoneAgree, macAgree.publicKey(), mac, phone, macAgree.publicKey(),
                                             phoneAgree.publicKey(), macNonce, phoneNonce);
    EXPECT_EQ(macCode, phoneCode);
    EXPECT_TRUE(std::regex_match(macCode, std::regex("[0-9]{3} [0-9]{3}")));
    ASSERT_TRUE(macKey && phoneKey);
    EXPECT_EQ(macKey->size(), 32u);
    EXPECT_EQ(*macKey, *phoneKey);
}

TEST(PairingCrypto, SwappingRolesOrNoncesChangesCodeAndKey) {
    PinnedPairing p;
    const auto base = p.transcript();
    const std::string baseCode = PairingCrypto::code(base);
    const Bytes baseKey = secretCopy(PairingCrypto::deriveKey(p.macAgree, p.phoneAgree.publicKey(), base));

    // Each of the three swaps exchanges one pair and leaves the rest of the transcript as it was.
    // The labels "mac" and "phone" stay in place while the signing keys change sides, so swapped
    // roles give other bytes.
    auto rolesSwapped = base;
    std::swap(rolesSwapped.mac, rolesSwapped.phone);
    auto noncesSwapped = base;
    std::swap(noncesSwapped.macNonce, noncesSwapped.phoneNonce);
    auto agreementsSwapped = base;
    std::swap(agreementsSwapped.macAgreement, agreementsSwapped.phoneAgreement);
    auto renamed = base;
    renamed.phone.name = "Other";
    for (const auto& [name, changed] : {std::pair{"roles", rolesSwapped}, std::pair{"nonces", noncesSwapped},
                                        std::pair{"agreement keys", agreementsSwapped}}) {
        EXPECT_NE(PairingCrypto::code(changed), baseCode) << name;
        // The two ECDH inputs stay those of the base key, so a changed key can come just from the
        // transcript, which enters through the HKDF salt.
        EXPECT_NE(secretCopy(PairingCrypto::deriveKey(p.macAgree, p.phoneAgree.publicKey(), changed)), baseKey) << name;
    }
    // Names and ids are not in the transcript.
    EXPECT_EQ(PairingCrypto::code(renamed), baseCode);
}

TEST(PairingCrypto, MalformedPeerKeysGiveNoKey) {
    PinnedPairing p;
    const Bytes good = p.phoneAgree.publicKey();
    Bytes offCurve = good;
    // For a given x just y and p - y lie on the curve. Flipping the lowest bit of y gives neither
    // for this key, so the point has the right length and prefix but fails the curve equation.
    offCurve[64] ^= 0x01;
    Bytes compressed(good.begin(), good.begin() + 33);
    // The prefix is 2 or 3 by the parity of y; here y ends in AB, which is odd, so it is 3. The
    // result names the same point correctly, yet is refused for its form.
    compressed[0] = 0x02 | (good[64] & 1);
    Bytes hybrid = good;
    // The hybrid form, 6 or 7 by parity, keeps both coordinates and the length of 65, so it takes
    // a look at the first byte to refuse it.
    hybrid[0] = 0x06 | (good[64] & 1);
    Bytes fieldPrimeX = good;  // x = p: a coordinate outside the field
    const Bytes p256Prime = fromHex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    std::copy(p256Prime.begin(), p256Prime.end(), fieldPrimeX.begin() + 1);
    struct Case {
        const char* name;
        Bytes key;
    } const cases[] = {
        {"64 bytes", Bytes(good.begin() + 1, good.end())},
        {"66 bytes", [&] { Bytes k = good; k.push_back(0); return k; }()},
        {"off the curve", offCurve},
        {"compressed", compressed},
        {"hybrid", hybrid},
        {"the point at infinity", Bytes{0x00}},
        {"zeros after the prefix", [] { Bytes k(65, 0); k[0] = 0x04; return k; }()},
        {"x equal to the field prime", fieldPrimeX},
        {"empty", {}},
    };
    // Shows that the other arguments do yield a key, so the refusals below are due to the peer
    // key.
    ASSERT_TRUE(PairingCrypto::deriveKey(p.macAgree, good, p.transcript()));
    for (const auto& c : cases) {
        EXPECT_FALSE(PairingCrypto::deriveKey(p.macAgree, c.key, p.transcript())) << c.name;
    }
}

TEST(PairingCrypto, CodeKeepsLeadingZerosInItsDisplayForm) {
    // The remainder of the division by 1e6 is padded to six digits and split in the middle: 7005
    // becomes 007005 and is shown as "007 005".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "000 000"}, {42, "000 042"}, {99'999, "099 999"}, {100'000, "100 000"}, {999'999, "999 999"}, {7'005, "007 005"},
    };
    for (const auto& [remainder, shown] : cases) EXPECT_EQ(PairingCrypto::displayCode(remainder), shown) << remainder;
}

TEST(PairingCrypto, CommitmentBindsKeyNonceAndSigningKeyButNotName) {
    PinnedPairing p;
    const Bytes base = PairingCrypto::commitment(p.phone, p.phoneAgree.publicKey(), p.phoneNonce);
    EXPECT_EQ(base.size(), 32u);
    Bytes otherNonce = p.phoneNonce;
    otherNonce[15] ^= 1;
    DeviceInfo otherDevice = DeviceInfo::make("Pocket", DeviceRole::phone, macSigningKey);
    DeviceInfo renamed = p.phone;
    renamed.name = "Another name";
    EXPECT_NE(PairingCrypto::commitment(p.phone, p.phoneAgree.publicKey(), otherNonce), base);
    EXPECT_NE(PairingCrypto::commitment(p.phone, p.macAgree.publicKey(), p.phoneNonce), base);
    EXPECT_NE(PairingCrypto::commitment(otherDevice, p.phoneAgree.publicKey(), p.phoneNonce), base);
    EXPECT_EQ(PairingCrypto::commitment(renamed, p.phoneAgree.publicKey(), p.phoneNonce), base);

    EXPECT_TRUE(PairingCrypto::matchesCommitment(base, p.phone, p.phoneAgree.publicKey(), p.phoneNonce));
    EXPECT_FALSE(PairingCrypto::matchesCommitment(base, p.phone, p.phoneAgree.publicKey(), otherNonce));
    // A prefix of the right commitment must not match: the first 31 of 32 bytes agree, and the
    // length alone decides.
    EXPECT_FALSE(PairingCrypto::matchesCommitment(ByteView(base).first(31), p.phone, p.phoneAgree.publicKey(),
                                                  p.phoneNonce));
}

TEST(PairingCrypto, RandomBytesAndFreshAgreementKeys) {
    EXPECT_TRUE(PairingCrypto::randomBytes(0).empty());
    Bytes a = PairingCrypto::randomBytes(16), b = PairingCrypto::randomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    // Two independent 16-byte draws coincide with a chance of 2^-128, so this does not fail by bad
    // luck in practice.
    EXPECT_NE(a, b);
    AgreementKey k1 = AgreementKey::generate(), k2 = AgreementKey::generate();
    EXPECT_TRUE(P256::isValidPublicKey(k1.publicKey()));
    EXPECT_NE(k1.publicKey(), k2.publicKey());
}

}  // namespace
}  // namespace lanternfig
