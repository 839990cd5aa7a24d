/*
 * Exercises a login entry as a file on disk: writing it, reading it back, replacing it, removing
 * it and having the desktop's launcher run it. The fixture gives each test its own temporary
 * folder, and item() builds a new LoginItem at every call, so one step can pass state to the next
 * only through the disk. The remaining tests cover entries that must count as not enabled,
 * failures while writing, and a real launch through gio.
 */
#include "Support/LoginItem.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Support/FileReading.h"
#include "testing/TemporaryFolder.h"

// POSIX leaves this declaration to the program. posix_spawn receives it so that gio runs with the
// test's own environment.
extern char** environ;

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

class LoginItemTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it destroys the fixture, so the permissions are back while
    // temporary still exists. The error_code overload keeps a failed change from throwing.
    void TearDown() override {
        std::error_code ignored;  // so the folder can be removed
        fs::permissions(configHome / "autostart", fs::perms::owner_all, ignored);
    }

    LoginItem item() const { return LoginItem(configHome, "dev.example.Tool", "Example Tool", "Does things"); }

    // An executable shell script at `path` that records its arguments in `marker`.
    static void writeRecorder(const fs::path& path, const fs::path& marker) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary object and closes at the end of the statement, so the script
        // is complete before anything runs it. The marker path sits in single quotes and must not
        // contain one itself.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$1\" > '" << marker.string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    // Declaration order matters: root is initialised from temporary, and configHome from root.
    testing::TemporaryFolder temporary;
    fs::path root = temporary.path();
    fs::path configHome = root / "config";
};

TEST_F(LoginItemTest, WritesReadsBackAndRemovesTheEntry) {
    // Holds characters with a special meaning in an Exec line. No such program is created, so
    // isEnabled has to answer from the entry and not from the program's presence.
    const fs::path program = root / "odd \"name\" $HOME 100% back\\slash" / "lanternfig-companion";
    const std::vector<std::string> command{program.string()};

    EXPECT_FALSE(item().isEnabled(program));
    item().enable(command);
    EXPECT_EQ(item().filePath(), configHome / "autostart/dev.example.Tool.desktop");
    EXPECT_EQ(fs::status(item().filePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(item().command(), command);
    EXPECT_TRUE(item().isEnabled(program));
    // The file name is the same but the folder differs: the whole path has to match.
    EXPECT_FALSE(item().isEnabled(root / "another/lanternfig-companion"));

    item().enable({"/elsewhere/lanternfig-companion"});
    EXPECT_FALSE(item().isEnabled(program)) << "replaced, not appended";

    item().disable();
    EXPECT_FALSE(fs::exists(item().filePath()));
    EXPECT_FALSE(item().isEnabled(program));
    EXPECT_NO_THROW(item().disable()) << "removing a missing entry is not an error";
}

TEST_F(LoginItemTest, EntriesTheSessionWouldSkipAreNotEnabled) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"hidden", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/tool\nHidden=true\n"},
        {"switched off in GNOME", "[Desktop Entry]\nName=x\nExec=/bin/tool\nX-GNOME-Autostart-enabled=false\n"},
        {"no Exec", "[Desktop Entry]\nName=x\n"},
        {"broken quoting", "[Desktop Entry]\nName=x\nExec=\"/bin/tool\n"},
        {"Exec outside the main group", "[Other]\nExec=/bin/tool\n"},
    };
    fs::create_directories(item().filePath().parent_path());
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so each case replaces the one before it.
        std::ofstream(item().filePath()) << c.text;
        EXPECT_FALSE(item().isEnabled("/bin/tool")) << c.what;
    }
    // The accepted counterpart of the cases above. The field code %U is a placeholder for the
    // launcher to fill in, and does not stop the program from matching.
    std::ofstream(item().filePath()) << "[Desktop Entry]\nName=x\nExec=/bin/tool %U\n";
    EXPECT_TRUE(item().isEnabled("/bin/tool"));
}

TEST_F(LoginItemTest, FailuresNameTheFileAndLeaveNothingHalfWritten) {
    // A regular file where the autostart folder should be stops even root.
    fs::create_directories(configHome);
    std::ofstream(configHome / "autostart") << "not a folder";
    try {
        item().enable({"/bin/tool"});
        FAIL() << "enable succeeded";
    } catch (const LoginItemError& error) {
        // The last part is the system's own text for ENOTDIR.
        EXPECT_EQ(std::string(error.what()),
                  "Could not create " + (configHome / "autostart").string() + ": Not a directory.");
    }
    EXPECT_FALSE(item().isEnabled("/bin/tool"));

    if (geteuid() != 0) {  // permissions do not bind root
        fs::remove(configHome / "autostart");
        fs::create_directories(configHome / "autostart");
        // Without write permission no file can be created here, while read and execute still let
        // is_empty list the folder.
        fs::permissions(configHome / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(item().enable({"/bin/tool"}), LoginItemError);
        EXPECT_TRUE(fs::is_empty(configHome / "autostart")) << "no temporary file left";
    }
}

// The entry is read by the desktop's own launcher the way we wrote it: GLib
// runs the program at the odd path with its argument intact.
TEST_F(LoginItemTest, DesktopLauncherRunsTheWrittenCommand) {
    if (access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio is not installed";
    const fs::path marker = root / "marker";
    // GLib looks the program up before it expands "%%", so "%" stays out of this path.
    const fs::path program = root / "a dir \"with\" $dollar `tick` back\\slash" / "run me";
    writeRecorder(program, marker);
    item().enable({program.string(), "arg with 50% and $x"});

    pid_t pid = 0;
    std::string file = item().filePath().string();
    // posix_spawn wants non-const pointers and a closing null. file is a named string so that its
    // buffer lives through the call.
    char* argv[] = {const_cast<char*>("gio"), const_cast<char*>("launch"), file.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/usr/bin/gio", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // Waits for gio itself, not for the program that gio starts.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gio launch failed";

    // The launched program runs detached; give it a moment to write.
    auto written = [&] { return fs::exists(marker) && fs::file_size(marker) > 0; };
    // At most 100 waits of 50 ms, about five seconds. The shell creates the marker before printf
    // fills it, so written() checks the size as well.
    for (int i = 0; i < 100 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(written());
    EXPECT_EQ(readFileOrThrow(marker, ReadLimit::settings), program.string() + "|arg with 50% and $x");
}

}  // namespace
}  // namespace lanternfig
