/*
 * Checks the rules that trust stores share, then those of the store that keeps its records in a
 * file. The shared test plays one scenario on a store of each kind, made by a factory, and reads
 * the results through the TrustStore interface. The file tests compare the exact text on disk and
 * open a second FileTrustStore on the same path to see what a restart would find. That separates
 * add and revoke, which save, from touch, which stays in memory until another change saves it.
 * Files to be loaded are written before the store is built on them.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "Support/FileReading.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Trust/InMemoryTrustStore.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::TemporaryFolder;

// Generates a new key on each call, and the id comes from the key, so two phones differ even under
// the same name.
DeviceInfo trustTestPhone(const std::string& name) {
    return DeviceInfo::make(name, DeviceRole::phone, SoftwareSigner::generate().publicKey());
}

std::string trustTestText(const std::filesystem::path& path) { return readFileOrThrow(path, ReadLimit::settings); }

// The stream is a temporary: it is flushed and closed at the end of the statement, so the text is
// complete on disk before a store opens it.
void writeTrustTestFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A factory and not a finished store, so that every run starts with an empty one in its own
// folder. The memory kind ignores the path.
struct TrustStoreKind {
    std::string name;
    std::function<std::shared_ptr<TrustStore>(const std::filesystem::path&)> make;
};

const TrustStoreKind trustStoreKinds[] = {
    {"file", [](const std::filesystem::path& p) { return std::make_shared<FileTrustStore>(p); }},
    {"memory", [](const std::filesystem::path&) { return std::make_shared<InMemoryTrustStore>(); }},
};

TEST(TrustStore, RulesOfEveryStore) {
    for (const auto& kind : trustStoreKinds) {
        SCOPED_TRACE(kind.name);
        TemporaryFolder folder;
        auto store = kind.make(folder.path() / "trusted-devices.json");
        DeviceInfo early = trustTestPhone("early"), late = trustTestPhone("late");
        // The later pairing is added first, so the order checked below can't simply be the order
        // of adding.
        store->add(late, Timestamp::fromSeconds(36000));   // 10:00
        store->add(early, Timestamp::fromSeconds(32400));  // 09:00
        auto all = store->all();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].info, early) << "earliest pairing first";

        // Touched before it is revoked, to show that revoking keeps the last-seen time.
        store->touch(late.id, Timestamp::fromSeconds(40000));
        store->revoke(late.id, Timestamp::fromSeconds(41000));
        store->revoke(late.id, Timestamp::fromSeconds(42000));
        EXPECT_EQ(store->device(late.id)->revokedAt, Timestamp::fromSeconds(42000)) << "a later revoke overwrites";
        EXPECT_EQ(store->device(late.id)->lastSeen, Timestamp::fromSeconds(40000));
        // A revoked device stays on record: device() still finds it, while activeDevice() no
        // longer does.
        EXPECT_FALSE(store->activeDevice(late.id));
        EXPECT_EQ(store->activeDevice(early.id)->info, early);

        // Adding a known id starts its record afresh: the pairing time becomes 50000, and the
        // revocation and last-seen time are gone.
        store->add(late, Timestamp::fromSeconds(50000));
        auto again = store->device(late.id);
        EXPECT_TRUE(again->isActive()) << "pairing again makes a revoked device active";
        EXPECT_EQ(again->pairedAt, Timestamp::fromSeconds(50000));
        EXPECT_EQ(again->lastSeen, std::nullopt);

        DeviceInfo inconsistent = trustTestPhone("odd");
        // An a becomes b and anything else becomes a, so the id is certain to differ from the one
        // its key gives while keeping its length.
        inconsistent.id[0] = inconsistent.id[0] == 'a' ? 'b' : 'a';
        store->add(inconsistent, Timestamp::fromSeconds(1));
        EXPECT_TRUE(store->device(inconsistent.id));
        EXPECT_FALSE(store->activeDevice(inconsistent.id)) << "a record whose id is not its key's is never active";

        store->remove(early.id);
        // Unknown ids are ignored by all three calls; none of them may fail or leave a record
        // behind.
        store->remove("never-paired");
        store->touch("never-paired", Timestamp::fromSeconds(1));
        store->revoke("never-paired", Timestamp::fromSeconds(1));
        EXPECT_FALSE(store->device(early.id));
        EXPECT_FALSE(store->device("never-paired"));
    }
}

TEST(FileTrustStore, WritesAPrivateFileOnlyOnChanges) {
    TemporaryFolder folder;
    // The subfolder doesn't exist yet. The store has to create it, and its mode is checked below
    // along with the file's.
    auto path = folder.path() / "lanternfig" / "trusted-devices.json";
    {
        FileTrustStore store(path);
        store.touch("x", Timestamp::fromSeconds(1));
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written until a change";
        store.revoke("unknown", Timestamp::fromSeconds(1));
        EXPECT_EQ(trustTestText(path), "[]") << "a revoke of an unknown id still rewrites the file";
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A fixed key in place of a generated one makes the file's text predictable: 65 bytes of 4
    // become 21 groups \"BAQE\" and a last \"BAQ=\". The time is written in milliseconds,
    // 1700000000 seconds as 1700000000000, and times that aren't set are left out.
    DeviceInfo phone = DeviceInfo::make("P", DeviceRole::phone, Bytes(65, 4));
    FileTrustStore store(path);
    store.add(phone, Timestamp::fromSeconds(1700000000));
    EXPECT_EQ(trustTestText(path), "[{\"info\":{\"id\":\"" + phone.id +
                                  "\",\"name\":\"P\",\"publicKey\":\"BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ=\","
                                  "\"role\":\"phone\"},\"pairedAt\":1700000000000}]");

    // touch stays in memory: lost on restart, kept by the next save.
    store.touch(phone.id, Timestamp::fromSeconds(1700000100));
    // A second store on the same path knows only what is on disk, so it stands in for a restart.
    EXPECT_EQ(FileTrustStore(path).device(phone.id)->lastSeen, std::nullopt);
    // The id is unknown, yet the revoke saves the whole list, and the earlier touch goes to disk
    // with it.
    store.revoke("someone else", Timestamp::fromSeconds(1700000200));
    EXPECT_EQ(FileTrustStore(path).device(phone.id)->lastSeen, Timestamp::fromSeconds(1700000100));
}

TEST(FileTrustStore, LoadingDropsRecordsThatCannotBeTrusted) {
    TemporaryFolder folder;
    auto path = folder.path() / "trusted-devices.json";
    DeviceInfo good = trustTestPhone("good");
    DeviceInfo upper = trustTestPhone("upper");
    // Changes only the case of the id. The cast matters because toupper is undefined for negative
    // char values.
    for (auto& c : upper.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One byte short of the 65 a public key has. The id is made from this very key, so the length
    // alone is at fault.
    DeviceInfo shortKey = DeviceInfo::make("short", DeviceRole::phone, Bytes(64, 4));
    // Same id and key with another name, so the name tells which of the two records was kept.
    DeviceInfo duplicate = good;
    duplicate.name = "second of the same id";
    std::vector<TrustedDevice> records = {{good, Timestamp::fromSeconds(1), {}, {}},
                                          {upper, Timestamp::fromSeconds(2), {}, {}},
                                          {shortKey, Timestamp::fromSeconds(3), {}, {}},
                                          {duplicate, Timestamp::fromSeconds(4), {}, {}}};
    std::string text = TrustFile::encode(records);
    writeTrustTestFile(path, text);

    FileTrustStore store(path);
    auto all = store.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].info.name, "good") << "the first record of an id wins";
    EXPECT_EQ(trustTestText(path), text) << "loading writes nothing back";
}

TEST(FileTrustStore, ADamagedFileIsKeptAsideBeforeTheFirstWrite) {
    // Each entry breaks loading at another stage: unfinished JSON, JSON that is no array, an array
    // whose element lacks its info, and a path that is no file. Here the whole file counts as
    // damaged, whereas the test above drops single well-formed records and keeps the rest.
    struct Case {
        std::string what;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"not JSON", [](const auto& p) { writeTrustTestFile(p, "[{\"info\":"); }},
        {"an object", [](const auto& p) { writeTrustTestFile(p, "{}"); }},
        {"a bad element", [](const auto& p) { writeTrustTestFile(p, "[{\"pairedAt\":1}]"); }},
        {"a folder in its place", [](const auto& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        auto path = folder.path() / "trusted-devices.json";
        auto aside = folder.path() / "trusted-devices.json.corrupt";
        c.damage(path);
        // Has to be asked before the store saves: afterwards the path is a regular file in every
        // case. A folder has no text to compare, so its contents are not checked.
        bool wasFile = std::filesystem::is_regular_file(path);
        std::string before = wasFile ? trustTestText(path) : "";

        FileTrustStore store(path);
        EXPECT_TRUE(store.all().empty());
        EXPECT_FALSE(std::filesystem::exists(aside)) << "nothing moves before a write";
        DeviceInfo phone = trustTestPhone("new");
        // The first change moves the damaged file aside and then writes the new one in its place.
        store.add(phone, Timestamp::fromSeconds(5));
        ASSERT_TRUE(std::filesystem::exists(aside));
        if (wasFile) {
            EXPECT_EQ(trustTestText(aside), before);
        }
        auto reloaded = FileTrustStore(path).all();
        ASSERT_EQ(reloaded.size(), 1u) << "after one add the file holds exactly one record";
        EXPECT_EQ(reloaded[0].info, phone);

        // The path now holds a good file. Moving that one aside as well would overwrite the only
        // copy of the damaged data.
        store.add(trustTestPhone("later"), Timestamp::fromSeconds(6));
        if (wasFile) {
            EXPECT_EQ(trustTestText(aside), before) << "kept aside once, not overwritten by later saves";
        }
    }
}

}  // namespace
}  // namespace lanternfig
