/*
 * Ties a device's id to its public key and fixes the two forms a device description takes: compact
 * bytes for pairing and JSON text. The id is derived from the key when a description is made, but
 * decoding JSON does not compare the two, so a decoded value needs `isConsistent()` before its id
 * can be relied on.
 */
#include "Sync/Messages/DeviceInfo.h"

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "Sync/Crypto/SoftwareSigner.h"

namespace lanternfig {
namespace {

TEST(DeviceInfo, IDIsTheKeysDigestAndConsistencyIsExact) {
    Bytes key = SoftwareSigner::generate().publicKey();
    DeviceInfo info = DeviceInfo::make("Ana's phone", DeviceRole::phone, key);
    ASSERT_EQ(info.id.size(), 32u);
    EXPECT_EQ(info.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(info.isConsistent());
    // These are the first 32 hex digits of SHA-256 over no input, so an id covers half of the
    // digest.
    EXPECT_EQ(DeviceInfo::deriveID({}), "e3b0c44298fc1c149afbf4c8996fb924") << "any bytes have an id";

    auto upper = info;
    for (auto& c : upper.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto shortKey = info;
    shortKey.publicKey.pop_back();
    // The id is derived again so that it matches the shortened key, leaving the key length as the
    // only reason to fail.
    shortKey.id = DeviceInfo::deriveID(shortKey.publicKey);
    auto otherKey = info;
    otherKey.publicKey = SoftwareSigner::generate().publicKey();
    struct Case {
        std::string what;
        DeviceInfo info;
    } inconsistent[] = {
        {"upper-case id", upper}, {"64-byte key with its own id", shortKey}, {"id of another key", otherKey}};
    for (const auto& c : inconsistent) EXPECT_FALSE(c.info.isConsistent()) << c.what;
}

TEST(DeviceInfo, PairingBytesAndJSON) {
    Bytes key(65, 0xAB);
    key[0] = 0x04;
    DeviceInfo phone = DeviceInfo::make("P", DeviceRole::phone, key);
    DeviceInfo mac = DeviceInfo::make("M", DeviceRole::mac, key);
    Bytes phoneBytes = phone.pairingBytes();
    // Role, one NUL, then the 65-byte key: 5 + 1 + 65 = 71, and 3 + 1 + 65 = 69 for `mac`. The
    // name has no part in it.
    ASSERT_EQ(phoneBytes.size(), 71u);
    EXPECT_EQ(std::string(phoneBytes.begin(), phoneBytes.begin() + 6), std::string("phone\0", 6));
    EXPECT_EQ(mac.pairingBytes().size(), 69u);

    // FB FF is `+/8=` in base64, so these two bytes exercise both special characters of the
    // standard alphabet. Slashes are escaped in the key as well as in the name.
    DeviceInfo small = DeviceInfo::make("Ana/desk", DeviceRole::mac, Bytes{0xFB, 0xFF});
    std::string text = SyncCoding::encode(toJson(small));
    EXPECT_EQ(text, "{\"id\":\"" + small.id + "\",\"name\":\"Ana\\/desk\",\"publicKey\":\"+\\/8=\",\"role\":\"mac\"}");
    EXPECT_EQ(deviceInfoFromJson(SyncCoding::decode(text)), small);

    // Decoding checks types only: a wrong id decodes, an unknown role does not.
    DeviceInfo wrongID = deviceInfoFromJson(SyncCoding::decode(
        "{\"id\":\"nonsense\",\"name\":\"n\",\"publicKey\":\"\",\"role\":\"phone\"}"));
    EXPECT_FALSE(wrongID.isConsistent());
    EXPECT_THROW(deviceInfoFromJson(SyncCoding::decode("{\"id\":\"x\",\"name\":\"n\",\"publicKey\":\"\",\"role\":\"tablet\"}")),
                 DecodingError);
    EXPECT_THROW(deviceInfoFromJson(SyncCoding::decode("{\"id\":\"x\",\"name\":\"n\",\"role\":\"mac\"}")), DecodingError);
}

}  // namespace
}  // namespace lanternfig
