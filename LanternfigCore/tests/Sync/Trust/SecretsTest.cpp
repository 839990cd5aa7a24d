// The signing key and pair keys over a keyring, with the keyring in memory:
// the three look-up outcomes and what each may and may not do.
#include <gtest/gtest.h>

#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemorySecretStore.h"
#include "Sync/Trust/KeyringPairKeyStore.h"

namespace lanternfig {
namespace {

TEST(DeviceSigningKey, CreatedOnceThenLoaded) {
    InMemorySecretStore secrets;
    auto first = DeviceSigningKey::load(secrets);
    ASSERT_EQ(first.kind, DeviceSigningKey::Result::Case::created);
    auto second = DeviceSigningKey::load(secrets);
    ASSERT_EQ(second.kind, DeviceSigningKey::Result::Case::loaded);
    EXPECT_EQ(second.signer->publicKey(), first.signer->publicKey());
    EXPECT_EQ(secrets.read("device-signing-key")->size(), 32u);
}

TEST(DeviceSigningKey, BytesThatAreNoKeyAreReplaced) {
    InMemorySecretStore secrets;
    secrets.write(Bytes(31, 7), "device-signing-key");
    auto result = DeviceSigningKey::load(secrets);
    ASSERT_EQ(result.kind, DeviceSigningKey::Result::Case::created);
    EXPECT_EQ(secrets.read("device-signing-key")->size(), 32u);
    EXPECT_EQ(DeviceSigningKey::load(secrets).signer->publicKey(), result.signer->publicKey());
}

TEST(DeviceSigningKey, ALockedKeyringCreatesNothingAndReplacesNothing) {
    InMemorySecretStore secrets;
    Bytes before = DeviceSigningKey::loadOrCreate(secrets)->publicKey();
    secrets.setUnavailable("the keyring holding \"device-signing-key\" is locked");
    for (std::string_view account : {"device-signing-key", "another-device-key"}) {
        auto result = DeviceSigningKey::load(secrets, account);
        EXPECT_EQ(result.kind, DeviceSigningKey::Result::Case::unavailable) << account;
        EXPECT_FALSE(result.signer);
        EXPECT_EQ(result.status, "the keyring holding \"device-signing-key\" is locked");
        EXPECT_FALSE(DeviceSigningKey::loadOrCreate(secrets, account));
    }
    EXPECT_EQ(SecretStore::lastFailure(), "the keyring holding \"device-signing-key\" is locked");
    secrets.setUnavailable(std::nullopt);
    EXPECT_EQ(secrets.itemCount(), 1u) << "nothing was written while locked";
    EXPECT_EQ(DeviceSigningKey::load(secrets).signer->publicKey(), before);
}

TEST(PairKeyStore, KeysByDeviceIDInTheKeyringAndInMemory) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    KeyringPairKeyStore keyring(secrets);
    InMemoryPairKeyStore memory;
    PairKeyStore* stores[] = {&keyring, &memory};
    const Bytes key(32, 0xA5);
    for (PairKeyStore* store : stores) {
        EXPECT_FALSE(store->key("never-paired"));
        store->set(key, "0123456789abcdef0123456789abcdef");
        auto found = store->key("0123456789abcdef0123456789abcdef");
        ASSERT_TRUE(found);
        EXPECT_TRUE(std::equal(key.begin(), key.end(), found->data()));
        store->set(Bytes(32, 1), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(store->key("0123456789abcdef0123456789abcdef")->data()[0], 1);
        store->remove("0123456789abcdef0123456789abcdef");
        EXPECT_FALSE(store->key("0123456789abcdef0123456789abcdef"));
    }
    keyring.set(key, "abc");
    EXPECT_TRUE(secrets->read("pairkey.abc")) << "the account is \"pairkey.\" and the id as it is";
    secrets->setUnavailable("the default keyring is locked");
    EXPECT_FALSE(keyring.key("abc")) << "a key that cannot be read is missing";
}

}  // namespace
}  // namespace lanternfig
