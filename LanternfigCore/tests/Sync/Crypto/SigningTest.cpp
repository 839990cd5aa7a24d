// P-256 keys and signatures in the wire forms: known answers of RFC 6979
// A.2.5, the encodings that must be refused, and the signer's own output.
#include <gtest/gtest.h>

#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Crypto/P256.h"
#include "Sync/Crypto/SignatureCheck.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "testing/Hex.h"

namespace lanternfig {
namespace {

using testing::fromHex;

// RFC 6979 appendix A.2.5 (P-256).
const Bytes rfcPrivate = fromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
// The 65-byte form: prefix 0x04, then x and y with 32 bytes each. The tests slice it at offsets 1
// and 33.
const Bytes rfcPublic = fromHex(
    "04"
    "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
// Raw form, r and then s with 32 big-endian bytes each. This one signs "sample" and the next one
// "test".
const Bytes sampleSignature = fromHex(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const Bytes testSignature = fromHex(
    "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
    "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
// The order n of the curve's group: r, s and private scalars must lie between 1 and n - 1. The
// prime p below bounds the coordinates instead.
const Bytes groupOrder = fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
const Bytes fieldPrime = fromHex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Does no bounds check, so from + count must not exceed the size.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}
// n - v over 32 big-endian bytes.
Bytes orderMinus(const Bytes& v) {
    Bytes out(32);
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        // Subtracts from the last byte upwards. With the s of "test" the first step is 0x51 - 0x83
        // = -50, stored as 206 with a borrow of 1. A borrow left at the end is dropped, so v must
        // not exceed n.
        int d = groupOrder[i] - v[i] - borrow;
        borrow = d < 0;
        out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}
bool lowS(const Bytes& signature) {
    Bytes s = slice(signature, 32, 32);
    // Vectors of equal length compare byte by byte from the front, which for big-endian numbers is
    // numeric order. The s of "sample" starts with F7 and n - s with 08, so it is high; the s of
    // "test" starts with 01 and is low.
    return s <= orderMinus(s);
}

TEST(Signing, KnownAnswersOfRFC6979) {
    SoftwareSigner signer = SoftwareSigner::fromRawRepresentation(rfcPrivate);
    EXPECT_EQ(signer.publicKey(), rfcPublic);
    EXPECT_EQ(DeviceInfo::deriveID(rfcPublic), "b18b86ce1389e46de87aa4a5131ce83c");
    EXPECT_TRUE(std::equal(rfcPrivate.begin(), rfcPrivate.end(), signer.rawRepresentation().data()));

    struct Case {
        std::string message;
        Bytes signature;
    } cases[] = {{"sample", sampleSignature}, {"test", testSignature}};
    for (const auto& c : cases) {
        ByteView message = bytesOfText(c.message);
        EXPECT_TRUE(SignatureCheck::isValid(c.signature, message, rfcPublic)) << c.message;
        // The same signature with s replaced by n - s is the other valid form.
        Bytes mirrored = concat({slice(c.signature, 0, 32), orderMinus(slice(c.signature, 32, 32))});
        EXPECT_TRUE(SignatureCheck::isValid(mirrored, message, rfcPublic)) << c.message;

        Bytes changedMessage(message.begin(), message.end());
        changedMessage[0] ^= 0x01;
        EXPECT_FALSE(SignatureCheck::isValid(c.signature, changedMessage, rfcPublic)) << c.message;
        // The first and last bit of r, then of s, counted from the top. Bit 255 is the lowest bit
        // of byte 31, and bit 256 the highest of byte 32.
        for (std::size_t bit : {0u, 255u, 256u, 511u}) {
            Bytes flipped = c.signature;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            EXPECT_FALSE(SignatureCheck::isValid(flipped, message, rfcPublic)) << c.message << " bit " << bit;
        }
        // Our own signature over the same message verifies and has the low s.
        Bytes ours = signer.sign(message);
        // Must hold before lowS slices bytes 32 to 63.
        ASSERT_EQ(ours.size(), 64u);
        EXPECT_TRUE(lowS(ours));
        EXPECT_TRUE(SignatureCheck::isValid(ours, message, rfcPublic));
    }
}

TEST(Signing, PublicKeysOtherThanAnUncompressedPointOnTheCurveAreRefused) {
    Bytes x = slice(rfcPublic, 1, 32), y = slice(rfcPublic, 33, 32);
    Bytes yPlusOne = y;
    // Flips the lowest bit of y, turning the final 0x99 into 0x98. For a given x only y and p - y
    // lie on the curve, so this point does not.
    yPlusOne.back() ^= 0x01;
    // The compressed and hybrid rows are standard encodings of this very point, refused because
    // only the 0x04 form is accepted.
    struct Case {
        std::string what;
        Bytes key;
    } cases[] = {
        {"compressed 0x02", concat({{0x02}, x})},
        {"compressed 0x03", concat({{0x03}, x})},
        {"hybrid 0x06", concat({{0x06}, x, y})},
        {"hybrid 0x07", concat({{0x07}, x, y})},
        {"64 bytes without prefix", concat({x, y})},
        {"66 bytes", concat({rfcPublic, {0x00}})},
        {"off the curve", concat({{0x04}, x, yPlusOne})},
        {"all zero", Bytes(65, 0)},
        {"prefix and zero coordinates", concat({{0x04}, Bytes(64, 0)})},
        {"infinity as one byte", {0x00}},
        {"x equal to p", concat({{0x04}, fieldPrime, y})},
        {"y plus p", concat({{0x04}, x, fieldPrime})},
        {"empty", {}},
    };
    Bytes signature = sampleSignature;
    for (const auto& c : cases) {
        EXPECT_FALSE(P256::isValidPublicKey(c.key)) << c.what;
        // Importing throws where the other two checks return false, so a bad key in a signature
        // check counts as an invalid signature and not as an error.
        EXPECT_THROW(P256::importPublicKey(c.key), CryptoFailure) << c.what;
        EXPECT_FALSE(SignatureCheck::isValid(signature, bytesOfText("sample"), c.key)) << c.what;
    }
    EXPECT_TRUE(P256::isValidPublicKey(rfcPublic));
}

TEST(Signing, SignaturesOutOfRangeOrOfTheWrongLengthAreRefused) {
    Bytes r = slice(sampleSignature, 0, 32), s = slice(sampleSignature, 32, 32);
    Bytes nMinusOne = groupOrder;
    // The last byte goes from 0x51 to 0x50, so no borrow is needed.
    nMinusOne.back() -= 1;
    // The row with s at n - 1 is within range, so it must fail in the verification itself; zero
    // and n lie just outside the range.
    struct Case {
        std::string what;
        Bytes signature;
    } cases[] = {
        {"63 bytes", slice(sampleSignature, 0, 63)},
        {"65 bytes", concat({sampleSignature, {0}})},
        {"empty", {}},
        {"zero r", concat({Bytes(32, 0), s})},
        {"zero s", concat({r, Bytes(32, 0)})},
        {"r equal to n", concat({groupOrder, s})},
        {"s equal to n", concat({r, groupOrder})},
        {"r plus n wraps", concat({Bytes(32, 0xFF), s})},
        {"s at n - 1", concat({r, nMinusOne})},
        {"DER instead of raw", fromHex("3006020101020101")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(SignatureCheck::isValid(c.signature, bytesOfText("sample"), rfcPublic)) << c.what;
    }
}

TEST(Signing, PrivateKeysAreOnlyScalarsFromOneToOrderMinusOne) {
    Bytes one(32, 0);
    one.back() = 1;
    Bytes nMinusOne = groupOrder;
    nMinusOne.back() -= 1;
    // The smallest and the largest scalar allowed.
    EXPECT_NO_THROW(SoftwareSigner::fromRawRepresentation(one));
    EXPECT_NO_THROW(SoftwareSigner::fromRawRepresentation(nMinusOne));
    // Zero, n and a value above n have the right length but are out of range; the others have the
    // wrong length.
    for (const Bytes& bad : {Bytes(32, 0), groupOrder, Bytes(32, 0xFF), Bytes(31, 1), Bytes(33, 1), Bytes{}}) {
        try {
            SoftwareSigner::fromRawRepresentation(bad);
            ADD_FAILURE() << "accepted a " << bad.size() << "-byte scalar";
        } catch (const CryptoFailure& failure) {
            std::string text = failure.what();
            EXPECT_NE(text.find("private key"), std::string::npos) << text;
            // In hex, n and the all-0xFF scalar begin with FFFF, which is what this search looks
            // for in the message.
            EXPECT_EQ(text.find("FFFF"), std::string::npos) << "the key's bytes never reach an error: " << text;
        }
    }
}

TEST(Signing, GeneratedKeysAreFreshCompactAndSurviveTheirRawForm) {
    Bytes firstKey;
    for (int i = 0; i < 16; ++i) {
        SoftwareSigner signer = SoftwareSigner::generate();
        Bytes pub = signer.publicKey();
        ASSERT_TRUE(P256::isValidPublicKey(pub));
        // y is the smaller of y and p - y: 2y < p.
        Bytes y = slice(pub, 33, 32), pMinusY(32);
        int borrow = 0;
        // The same borrowing subtraction as in orderMinus, with p in place of n.
        for (int b = 31; b >= 0; --b) {
            int d = fieldPrime[b] - y[b] - borrow;
            borrow = d < 0;
            pMinusY[b] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
        }
        // Of the two points sharing an x, the one with the smaller y is used, so x alone is enough
        // to recover the key.
        EXPECT_LT(y, pMinusY) << "key " << i;
        EXPECT_NE(pub, firstKey);
        // Later keys are compared with the first one; in round 0 firstKey is still empty.
        if (i == 0) firstKey = pub;

        // The view points into a temporary that lives until the end of this statement, so it must
        // not be kept in a variable.
        SoftwareSigner again = SoftwareSigner::fromRawRepresentation(signer.rawRepresentation().view());
        EXPECT_EQ(again.publicKey(), pub);
        Bytes data = {1, 2, 3};
        EXPECT_TRUE(SignatureCheck::isValid(signer.sign(data), data, again.publicKey()));
        // Signing with the restored key and verifying with the original public key shows that the
        // raw form kept the same private scalar.
        EXPECT_TRUE(SignatureCheck::isValid(again.sign(data), data, pub));
        EXPECT_FALSE(SignatureCheck::isValid(again.sign(data), Bytes{1, 2, 4}, pub));
    }
}

TEST(Signing, SignErrorsCompareByCaseAndText) {
    EXPECT_EQ(SignError::failed("a"), SignError::failed("a"));
    EXPECT_FALSE(SignError::failed("a") == SignError::failed("b"));
    EXPECT_EQ(SignError::cancelled(), SignError::cancelled());
    // Errors that carry no text of their own here still differ by case.
    EXPECT_FALSE(SignError::cancelled() == SignError::unavailable());
}

}  // namespace
}  // namespace lanternfig
