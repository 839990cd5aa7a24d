// The keyring code against a real Secret Service: gnome-keyring-daemon on a
// private session bus (dbus-run-session), its login keyring unlocked with an
// empty password, in temporary HOME and XDG folders, so the user's own
// keyring is never touched. The test runs itself again inside that session.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Trust/GLibHandles.h"
#include "Sync/Trust/LibsecretStore.h"
#include "testing/ChildProcess.h"
#include "testing/SecretServiceBus.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::secretServiceOwned;

// The outer run sets this before it starts the same binary under dbus-run-session. Only its
// presence is tested, not its value.
constexpr const char* insideSessionVariable = "LANTERNFIG_KEYRING_SESSION";
// Handed to the second run as its --gtest_filter, so it must match the suite and name of the TEST
// below to the letter. With a stale name the filter selects nothing and the outer run's look for
// one passed test fails.
constexpr const char* liveTestName = "LibsecretStoreLive.StoreReadReplaceDeleteAndLocked";

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // Each turn cuts out one folder. With "/usr/bin:/bin" (13 characters) the first runs from 0 to
    // the colon at 8, the second from 9 to 13, and start becomes 14, which ends the loop.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Prints only; the caller still has to use GTEST_SKIP itself, since that macro returns from the
// function it stands in.
void announceSkip(const std::string& why) {
    std::fprintf(stderr,
                 "\n**********************************************************************\n"
                 "** SKIPPED: the keyring test against a real Secret Service did not run:\n** %s\n"
                 "**********************************************************************\n",
                 why.c_str());
}

// Items of an account, locked ones included, as the Secret Service lists them.
std::vector<guint64> itemsModified(const std::string& service, const std::string& account) {
    GObjectHandle<SecretService> proxy(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr));
    // The table has no destroy functions and borrows its strings, so service and account must
    // outlive it. The casts only satisfy the gpointer parameters.
    GHashTableHandle attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    // SECRET_SEARCH_ALL asks for every match, not just the first. Without the unlock flag, locked
    // items are listed as they are, which lets the test count them after locking.
    GObjectListHandle items(
        secret_service_search_sync(proxy.get(), nullptr, attributes.get(), SECRET_SEARCH_ALL, nullptr, nullptr));
    // Times serve two checks: the size counts the items, and comparing two results shows whether
    // an item was rewritten or replaced in between.
    std::vector<guint64> modified;
    for (GList* node = items.get(); node; node = node->next) {
        modified.push_back(secret_item_get_modified(static_cast<SecretItem*>(node->data)));
    }
    return modified;
}

bool lockDefaultCollection() {
    GObjectHandle<SecretService> proxy(secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr));
    GObjectHandle<SecretCollection> collection(secret_collection_for_alias_sync(
        proxy.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
    if (!collection) return false;
    // A one-node list on the stack, so there is nothing to free; the handle above still owns the
    // collection.
    GList objects{collection.get(), nullptr, nullptr};
    // The call returns how many objects it locked. One was passed, so any other number means the
    // keyring is not known to be locked.
    return secret_service_lock_sync(proxy.get(), &objects, nullptr, nullptr, nullptr) == 1;
}

// Each seed gives different bytes, so a replaced secret can't pass for the old one. Seed 1 gives
// 1, 8, 15, 0, 29 and so on; code that took it for a C string would stop after three bytes.
Bytes sampleSecret(std::uint8_t seed) {
    Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    bytes[3] = 0;  // binary, not text
    return bytes;
}

// Returns void because ASSERT_TRUE and GTEST_SKIP leave the function with a plain return. The
// steps build on each other, and locking comes last because nothing here unlocks the keyring
// again.
void runInsideSession() {
    auto daemonPath = findProgram("gnome-keyring-daemon");
    ASSERT_TRUE(daemonPath);
    // In the foreground the daemon stays the process that was started, so daemon.pid() is the
    // right one to signal later. It takes the unlock password from standard input.
    auto daemon = testing::ChildProcess::start({*daemonPath, "--unlock", "--foreground", "--components=secrets"},
                                               {.captureStderr = true, .environment = {}});
    daemon.send("");  // the empty password, then end of input
    daemon.closeInput();
    // Starting the process doesn't mean its bus name is taken yet, so the name is polled every 50
    // ms for up to 15 seconds. The steady clock keeps the limit right if the system time is
    // changed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!secretServiceOwned() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!secretServiceOwned()) {
        ::kill(daemon.pid(), SIGTERM);
        // Read after the SIGTERM: a daemon still running would keep its output open, and reading
        // to the end would not finish.
        std::string output = daemon.readAll();
        announceSkip("gnome-keyring-daemon did not take the Secret Service name: " + output);
        GTEST_SKIP() << "no Secret Service could be started";
    }

    const std::string service = "dev.lanternfig.Lanternfig.test";
    LibsecretStore secrets(service);
    EXPECT_EQ(secrets.lookup("acct"), SecretLookup::notFound());

    ASSERT_TRUE(secrets.write(sampleSecret(1), "acct")) << SecretStore::lastFailure().detail;
    EXPECT_EQ(secrets.lookup("acct"), SecretLookup::found(SecretBytes(sampleSecret(1))));
    ASSERT_TRUE(secrets.write(sampleSecret(2), "acct")) << SecretStore::lastFailure().detail;
    EXPECT_EQ(secrets.lookup("acct"), SecretLookup::found(SecretBytes(sampleSecret(2))));
    // Asked of the Secret Service directly, because a look-up that returns the new value can't
    // show whether an old item is still beside it.
    EXPECT_EQ(itemsModified(service, "acct").size(), 1u) << "a replace updates the item, it adds none";
    // The same account under another service finds nothing: an item is identified by both
    // together.
    EXPECT_EQ(LibsecretStore("dev.lanternfig.Lanternfig.other").lookup("acct"), SecretLookup::notFound());

    // The first load finds no key and stores a new one, the second has to read that one back,
    // hence the equal public keys. The item stays in the keyring for the locked checks below.
    auto created = DeviceSigningKey::load(secrets);
    ASSERT_EQ(created.kind, DeviceSigningKey::Result::Case::created) << created.status;
    auto loaded = DeviceSigningKey::load(secrets);
    ASSERT_EQ(loaded.kind, DeviceSigningKey::Result::Case::loaded) << loaded.status;
    EXPECT_EQ(loaded.signer->publicKey(), created.signer->publicKey());

    secrets.remove("acct");
    EXPECT_EQ(secrets.lookup("acct"), SecretLookup::notFound());

    // Locked: nothing can be read, nothing is written, no key is replaced.
    ASSERT_TRUE(secrets.write(sampleSecret(3), "kept"));
    // Taken while the keyring is still open, to compare with after the refused writes.
    auto keptBefore = itemsModified(service, "kept");
    ASSERT_TRUE(lockDefaultCollection());
    SecretLookup locked = secrets.lookup("kept");
    EXPECT_EQ(locked.kind, SecretLookup::Case::unavailable);
    EXPECT_NE(locked.status.find("locked"), std::string::npos) << locked.status;
    EXPECT_EQ(locked.problem, KeyringProblem::locked) << locked.status;
    // write() gives only a bool and leaves the reason in lastFailure(); store(), further down,
    // returns the reason itself.
    EXPECT_FALSE(secrets.write(sampleSecret(4), "kept"));
    EXPECT_EQ(SecretStore::lastFailure().problem, KeyringProblem::locked) << SecretStore::lastFailure().detail;
    EXPECT_EQ(secrets.store(sampleSecret(5), "new-account"),
              (KeyringFailure{KeyringProblem::locked, "the default keyring is locked"}));
    // One account has a key and the other has none, yet both must be unavailable. Reporting the
    // second as created would mean a locked keyring had been taken for an empty one.
    EXPECT_EQ(DeviceSigningKey::load(secrets).kind, DeviceSigningKey::Result::Case::unavailable);
    EXPECT_EQ(DeviceSigningKey::load(secrets, "another-key").kind, DeviceSigningKey::Result::Case::unavailable);
    EXPECT_EQ(itemsModified(service, "kept"), keptBefore);
    EXPECT_TRUE(itemsModified(service, "new-account").empty());
    EXPECT_TRUE(itemsModified(service, "another-key").empty());
    EXPECT_EQ(itemsModified(service, "device-signing-key").size(), 1u);

    ::kill(daemon.pid(), SIGTERM);
}

// What each error of the keyring or of the bus means to a user: a locked
// keyring, no service answering, or (else) what the call's place says.
TEST(LibsecretStore, ErrorsNameTheProblemAUserCanActOn) {
    struct Case {
        GQuark domain;
        int code;
        // The answer expected when the error itself doesn't settle the matter. Where it differs
        // from problem, the row shows that the error's code decides; where they are equal, that
        // the fallback comes through.
        KeyringProblem otherwise;
        KeyringProblem problem;
    };
    const Case cases[] = {
        {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, KeyringProblem::refused, KeyringProblem::locked},
        {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeyringProblem::refused, KeyringProblem::noService},
        {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, KeyringProblem::refused, KeyringProblem::noService},
        {G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, KeyringProblem::refused, KeyringProblem::noService},
        {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, KeyringProblem::refused, KeyringProblem::refused},
        {G_IO_ERROR, G_IO_ERROR_FAILED, KeyringProblem::noService, KeyringProblem::noService},
        {SECRET_ERROR, SECRET_ERROR_PROTOCOL, KeyringProblem::refused, KeyringProblem::refused},
    };
    for (const Case& c : cases) {
        GErrorHandle error(g_error_new_literal(c.domain, c.code, "said"));
        EXPECT_EQ(LibsecretStore::problemOf(error.get(), c.otherwise), c.problem)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
    // With no error to look at, the fallback is the answer.
    EXPECT_EQ(LibsecretStore::problemOf(nullptr, KeyringProblem::noDefaultCollection),
              KeyringProblem::noDefaultCollection);
}

TEST(LibsecretStoreLive, StoreReadReplaceDeleteAndLocked) {
    // In the second run the variable is set, so the real checks run and the return keeps it from
    // starting yet another session.
    if (std::getenv(insideSessionVariable)) {
        runInsideSession();
        return;
    }
    auto sessionRunner = findProgram("dbus-run-session");
    auto daemon = findProgram("gnome-keyring-daemon");
    if (!sessionRunner || !daemon) {
        announceSkip(std::string(sessionRunner ? "" : "dbus-run-session ") + (daemon ? "" : "gnome-keyring-daemon ") +
                     "not installed (scripts/install-deps.sh installs them)");
        GTEST_SKIP() << "no Secret Service available";
    }
    // Declared before the variables that point into it, so it is destroyed after them.
    testing::TemporaryFolder folder;
    // The XDG rules want the runtime folder open to its owner alone, hence the 0700 that follows.
    std::string runtime = folder.folder("run");
    ::chmod(runtime.c_str(), 0700);
    // These have to be set before the child starts, because it gets them by inheriting this
    // process's environment.
    testing::ScopedEnvironment home("HOME", folder.folder("home"));
    testing::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime);
    testing::ScopedEnvironment data("XDG_DATA_HOME", folder.folder("home/.local/share"));
    testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.folder("home/.config"));
    testing::ScopedEnvironment cache("XDG_CACHE_HOME", folder.folder("home/.cache"));
    testing::ScopedEnvironment display("DISPLAY", std::nullopt);  // no unlock prompt can appear
    testing::ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    testing::ScopedEnvironment inside(insideSessionVariable, "1");

    // The link leads to the running binary whatever the working folder or the name it was started
    // by.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto session = testing::ChildProcess::start(
        {*sessionRunner, "--", self, std::string("--gtest_filter=") + liveTestName}, {.captureStderr = true, .environment = {}});
    session.closeInput();
    // Read before waiting: a child that filled the pipe while nobody read it would block and never
    // exit.
    std::string output = session.readAll();
    int status = session.wait();
    // Looked for before the result checks, since a skipped test also exits with 0 but isn't
    // counted among the passed.
    if (output.find("[  SKIPPED ]") != std::string::npos) {
        announceSkip(output);
        GTEST_SKIP() << "no Secret Service could be started";
    }
    EXPECT_EQ(status, 0) << output;
    // The exit status alone isn't enough: a run whose filter matches no test can end with 0 too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace lanternfig
