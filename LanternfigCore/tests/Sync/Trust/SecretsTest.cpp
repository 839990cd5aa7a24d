// The signing key and pair keys over a keyring, with the keyring in memory:
// the three look-up outcomes and what each may and may not do.
#include <gtest/gtest.h>

#include <functional>

#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemorySecretStore.h"
#include "Sync/Trust/KeyringFailure.h"
#include "Sync/Trust/KeyringPairKeyStore.h"

namespace lanternfig {
namespace {

// Equal public keys across two loads show that the created key was stored, not just handed back.
TEST(DeviceSigningKey, CreatedOnceThenLoaded) {
    InMemorySecretStore secrets;
    auto first = DeviceSigningKey::load(secrets);
    ASSERT_EQ(first.kind, DeviceSigningKey::Result::Case::created);
    auto second = DeviceSigningKey::load(secrets);
    ASSERT_EQ(second.kind, DeviceSigningKey::Result::Case::loaded);
    EXPECT_EQ(second.signer->publicKey(), first.signer->publicKey());
    EXPECT_EQ(secrets.read("device-signing-key")->size(), 32u);
}

// 31 bytes is one short of a key. The item is readable but useless, so load() replaces it and
// reports created; only a keyring that can't be read gives unavailable.
TEST(DeviceSigningKey, BytesThatAreNoKeyAreReplaced) {
    InMemorySecretStore secrets;
    secrets.write(Bytes(31, 7), "device-signing-key");
    auto result = DeviceSigningKey::load(secrets);
    ASSERT_EQ(result.kind, DeviceSigningKey::Result::Case::created);
    EXPECT_EQ(secrets.read("device-signing-key")->size(), 32u);
    // Loads once more to show that the replacement itself was saved: a key that lived only in the
    // result would differ here.
    EXPECT_EQ(DeviceSigningKey::load(secrets).signer->publicKey(), result.signer->publicKey());
}

TEST(DeviceSigningKey, ALockedKeyringCreatesNothingAndReplacesNothing) {
    InMemorySecretStore secrets;
    // The store is empty, so this creates the key. Its public half is kept to prove at the end
    // that the same key survived.
    Bytes before = DeviceSigningKey::loadOrCreate(secrets)->publicKey();
    secrets.setUnavailable("the keyring holding \"device-signing-key\" is locked");
    // The first account holds a key, the second doesn't. While locked the two can't be told apart,
    // so neither may lead to a new key.
    for (std::string_view account : {"device-signing-key", "another-device-key"}) {
        auto result = DeviceSigningKey::load(secrets, account);
        EXPECT_EQ(result.kind, DeviceSigningKey::Result::Case::unavailable) << account;
        EXPECT_FALSE(result.signer);
        EXPECT_EQ(result.failure(), (KeyringFailure{KeyringProblem::locked,
                                                    "the keyring holding \"device-signing-key\" is locked"}));
        // loadOrCreate() returns no more than the signer or nothing; the reason has to be fetched
        // from lastFailure(), as below.
        EXPECT_FALSE(DeviceSigningKey::loadOrCreate(secrets, account));
    }
    EXPECT_EQ(SecretStore::lastFailure().detail, "the keyring holding \"device-signing-key\" is locked");
    // Passing nullopt makes the store readable again with its items intact. A count of 2 would
    // mean that a key had been made for the second account.
    secrets.setUnavailable(std::nullopt);
    EXPECT_EQ(secrets.itemCount(), 1u) << "nothing was written while locked";
    EXPECT_EQ(DeviceSigningKey::load(secrets).signer->publicKey(), before);
}

// Both stores go through the same steps by way of the PairKeyStore interface, so a rule added in
// the loop has to hold for each of them.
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
        // Setting a key for a known id replaces it: the first byte goes from 0xA5 to 1.
        store->set(Bytes(32, 1), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(store->key("0123456789abcdef0123456789abcdef")->data()[0], 1);
        store->remove("0123456789abcdef0123456789abcdef");
        EXPECT_FALSE(store->key("0123456789abcdef0123456789abcdef"));
    }
    // Done outside the loop because the account name can only be seen in the secret store beneath:
    // the id "abc" is filed as "pairkey.abc".
    keyring.set(key, "abc");
    EXPECT_TRUE(secrets->read("pairkey.abc")) << "the account is \"pairkey.\" and the id as it is";
    secrets->setUnavailable("the default keyring is locked");
    // key() has one answer for both a missing and an unreadable key. Callers that must tell them
    // apart use lookup(), which the next test covers.
    EXPECT_FALSE(keyring.key("abc")) << "a key that cannot be read is missing";
}

// Storing a pair key says why it failed, and a look-up tells a missing key
// from one the keyring keeps from us: a pairing without its key is none.
TEST(PairKeyStore, StoringSaysWhyItFailedAndLookupsTellMissingFromUnreadable) {
    // Shared with the keyring store, so the test can make the keyring fail underneath it.
    auto secrets = std::make_shared<InMemorySecretStore>();
    KeyringPairKeyStore keyring(secrets);
    InMemoryPairKeyStore memory;
    const Bytes key(32, 0xA5);
    // Ties each store to its own way of failing: for the keyring store it is the secret store
    // below that becomes unavailable, for the memory store the store itself. The lambdas capture
    // by reference, so the locals above must outlive this array.
    const struct {
        PairKeyStore* store;
        std::function<void(std::optional<std::string>, KeyringProblem)> setUnavailable;
    } stores[] = {
        {&keyring, [&](auto status, auto problem) { secrets->setUnavailable(std::move(status), problem); }},
        {&memory, [&](auto status, auto problem) { memory.setUnavailable(std::move(status), problem); }},
    };
    for (const auto& [store, setUnavailable] : stores) {
        EXPECT_EQ(store->lookup("a1").kind, SecretLookup::Case::notFound);
        // set() returns nothing on success and the failure otherwise, so an empty result is the
        // good case.
        EXPECT_EQ(store->set(key, "a1"), std::nullopt);
        EXPECT_EQ(store->lookup("a1").kind, SecretLookup::Case::found);
        setUnavailable("secret_service_get_sync: no such name", KeyringProblem::noService);
        const KeyringFailure noService{KeyringProblem::noService, "secret_service_get_sync: no such name"};
        // Uses a second id, so that a1 stays stored and the look-ups after it show a key that
        // exists but can't be read.
        EXPECT_EQ(store->set(key, "b2"), noService);
        EXPECT_EQ(store->lookup("a1").failure(), noService);
        EXPECT_EQ(store->lookup("a1").kind, SecretLookup::Case::unavailable);
        // The store is readable again, and the problem passed along with nullopt has no effect.
        // Getting notFound for b2, not unavailable, shows both that the store answers and that the
        // failed set() left nothing behind.
        setUnavailable(std::nullopt, KeyringProblem::locked);
        EXPECT_EQ(store->lookup("b2").kind, SecretLookup::Case::notFound) << "nothing was written";
    }
}

// What a user reads about the keyring: what is wrong and what to do, never
// the library's status (that goes to the details).
TEST(KeyringText, EachProblemSaysWhatIsWrongAndWhatToDo) {
    // Holds the full sentences, compared character for character, so any change of wording in
    // KeyringText has to be made here too. The two texts of a row name the same problem for two
    // situations: sync that retries by itself, and a pairing the user has to repeat. The refused
    // row offers no remedy and points to the connection details.
    struct Case {
        KeyringProblem problem;
        std::string syncCannotStart;
        std::string pairKeyNotStored;
    };
    const Case cases[] = {
        {KeyringProblem::locked, "The keyring is locked: unlock it and sync starts. Trying again shortly.",
         "Couldn't store the pairing key: the keyring is locked. Unlock it, then try again."},
        {KeyringProblem::noDefaultCollection,
         "No keyring is set up (no default collection): set up a default keyring and sync starts. Trying again "
         "shortly.",
         "Couldn't store the pairing key: no keyring is set up (no default collection). Set up a default keyring, "
         "then try again."},
        {KeyringProblem::noService,
         "No keyring service is running: start one (such as gnome-keyring) and sync starts. Trying again shortly.",
         "Couldn't store the pairing key: no keyring service is running. Start one (such as gnome-keyring), then "
         "try again."},
        {KeyringProblem::refused,
         "The keyring refused the request; the connection details below say why. Trying again shortly.",
         "Couldn't store the pairing key: the keyring refused the request; the connection details below say why."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyringText::syncCannotStart(c.problem), c.syncCannotStart);
        EXPECT_EQ(KeyringText::pairKeyNotStored(c.problem), c.pairKeyNotStored);
    }
    // Unlike the two texts in the table, this one is checked for a locked keyring only.
    EXPECT_EQ(KeyringText::pairKeyUnreadable(KeyringProblem::locked),
              "Its pairing key can't be read: the keyring is locked. To let it connect, unlock it.");
}

}  // namespace
}  // namespace lanternfig
