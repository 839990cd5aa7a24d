/*
 * Checks how a working directory is turned into a project: the nearest git repository at or above
 * it, the folder itself when there is none, or nothing for home, / and system folders. The rules
 * are tested first with a made-up repository check, then with real folders in a temporary
 * directory. The later tests cover the cache in front of that lookup, alone and under eight
 * threads. That cache outlives a single test, so the tests that go through it use temporary paths
 * as keys.
 */
#include "Discovery/ProjectResolver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::TemporaryFolder;

// Builds the expected value: the name is the text after the last slash, so "/home/dev/site" gives
// "site". The root must come without a trailing slash, or the name would be empty.
Project project(const std::string& root) { return {root.substr(root.rfind('/') + 1), root}; }

TEST(ProjectResolver, ResolvesFromWorkingDirectoryHomeAndRepositories) {
    struct Case {
        const char* what;
        std::optional<std::string> workingDirectory;
        std::string home;
        std::set<std::string> repositories;
        std::optional<Project> expected;
    } cases[] = {
        {"home itself", "/home/dev", "/home/dev", {}, std::nullopt},
        {"home with a trailing slash", "/home/dev/", "/home/dev", {}, std::nullopt},
        {"home path with a trailing slash", "/home/dev", "/home/dev/", {}, std::nullopt},
        {"root", "/", "/home/dev", {}, std::nullopt},
        {"absent", std::nullopt, "/home/dev", {}, std::nullopt},
        {"empty", "", "/home/dev", {}, std::nullopt},
        {"inside /usr/", "/usr/local/src/app", "/home/dev", {"/usr/local/src/app"}, std::nullopt},
        {"/usr without a slash is a folder like any other", "/usr", "/home/dev", {}, project("/usr")},
        {"/usr/ trims to /usr", "/usr/", "/home/dev", {}, project("/usr")},
        {"/var/", "/var/www/site", "/home/dev", {}, std::nullopt},
        {"/etc/", "/etc/nginx", "/home/dev", {}, std::nullopt},
        {"/proc/", "/proc/1/cwd", "/home/dev", {}, std::nullopt},
        {"/sys/", "/sys/fs/cgroup", "/home/dev", {}, std::nullopt},
        {"/run/", "/run/user/1000/app", "/home/dev", {}, std::nullopt},
        {"/snap/", "/snap/code/172", "/home/dev", {}, std::nullopt},
        {"/nix/store/", "/nix/store/abc-node-20/lib", "/home/dev", {}, std::nullopt},
        {"/nix alone is not the store", "/nix/var", "/home/dev", {}, project("/nix/var")},
        {"nearest repository above", "/home/dev/code/shop/packages/web", "/home/dev", {"/home/dev/code/shop"},
         project("/home/dev/code/shop")},
        {"nearest of two nested repositories", "/home/dev/code/shop/packages/web", "/home/dev",
         {"/home/dev/code/shop", "/home/dev/code/shop/packages/web"}, project("/home/dev/code/shop/packages/web")},
        {"no repository: the folder itself", "/home/dev/scratch/tool", "/home/dev", {}, project("/home/dev/scratch/tool")},
        {"a repository at home is never found", "/home/dev/scratch/tool", "/home/dev", {"/home/dev"},
         project("/home/dev/scratch/tool")},
        {"nor one above home", "/home/dev/scratch/tool", "/home/dev", {"/home"}, project("/home/dev/scratch/tool")},
        {"trailing slashes trimmed", "/home/dev/site///", "/home/dev", {}, project("/home/dev/site")},
        {"outside home walks up to below /", "/srv/apps/api", "/home/dev", {"/srv"}, project("/srv")},
        {"outside home without repository", "/srv/apps/api", "/home/dev", {}, project("/srv/apps/api")},
        {"empty home", "/srv/api", "", {}, project("/srv/api")},
    };
    for (const auto& c : cases) {
        // Records each folder the walk asks about, so the case can check where the walk stopped as
        // well as what it returned.
        std::vector<std::string> asked;
        auto isGitRoot = [&](const std::string& folder) {
            asked.push_back(folder);
            return c.repositories.contains(folder);
        };
        EXPECT_EQ(ProjectResolver::resolve(c.workingDirectory, c.home, isGitRoot), c.expected) << c.what;
        // A right answer alone would not show that the walk stays below its limits, because these
        // two folders could be tested and simply found not to be repositories.
        for (const auto& folder : asked) {
            EXPECT_NE(folder, "/") << c.what << ": the walk never tests /";
            EXPECT_NE(folder, "/home/dev") << c.what << ": the walk never tests the home folder";
        }
    }
}

TEST(ProjectResolver, GitRootOnDiskAcceptsFolderOrFile) {
    TemporaryFolder temp;
    auto withFolder = temp.folder("repo");
    std::filesystem::create_directory(withFolder + "/.git");
    auto withFile = temp.folder("worktree");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the checks run. Git writes such a .git file, in place of a folder, in a
    // linked worktree.
    std::ofstream(withFile + "/.git") << "gitdir: /elsewhere/.git/worktrees/x\n";
    auto plain = temp.folder("plain");
    auto danglingLink = temp.folder("dangling");
    // The link itself exists but its target does not, so the check has to follow the link to
    // answer no.
    std::filesystem::create_symlink(temp.path() / "missing", danglingLink + "/.git");

    EXPECT_TRUE(ProjectResolver::gitRootOnDisk(withFolder));
    EXPECT_TRUE(ProjectResolver::gitRootOnDisk(withFile));
    EXPECT_FALSE(ProjectResolver::gitRootOnDisk(plain));
    EXPECT_FALSE(ProjectResolver::gitRootOnDisk(temp.path().string() + "/does-not-exist"));
    EXPECT_FALSE(ProjectResolver::gitRootOnDisk(danglingLink));

    // With no repository check passed in, resolve looks at the real disk. It climbs from web
    // through packages to worktree, whose .git is a plain file.
    auto nested = temp.folder("worktree/packages/web");
    EXPECT_EQ(ProjectResolver::resolve(nested, "/nonexistent-home"), project(withFile));
}

TEST(ProjectResolver, ProjectOfServerIsCachedPerDirectoryText) {
    TemporaryFolder temp;
    auto app = temp.folder("mono/app");
    Server server = testing::makeServer(3000, 100);

    // Without a directory there is no text to use as a key, and the answer is no project.
    server.process.workingDirectory = std::nullopt;
    EXPECT_EQ(ProjectResolver::project(server), std::nullopt);

    server.process.workingDirectory = app;
    // This first call stores the answer, so it must come before the repository is made; otherwise
    // the next check would find mono at once.
    EXPECT_EQ(ProjectResolver::project(server), project(app));

    // A repository made later is not noticed for the text already answered...
    std::filesystem::create_directory(temp.path() / "mono" / ".git");
    EXPECT_EQ(ProjectResolver::project(server), project(app));
    // ...but the same folder written with a trailing slash is a new key.
    server.process.workingDirectory = app + "/";
    // The new key misses the cache, so the disk is read again. The slash is trimmed, and the walk
    // now meets mono/.git one level above app.
    EXPECT_EQ(ProjectResolver::project(server), project(temp.path().string() + "/mono"));
}

TEST(ProjectCache, EmptiesWhenStoringPastCapacity) {
    ProjectCache cache;
    // The bound is inclusive, so capacity + 1 entries go in. The cache may exceed its capacity by
    // one, because it is emptied by the next store after that and not by the one that crosses the
    // limit. Odd numbers store "no project", even ones a project.
    for (std::size_t i = 0; i <= ProjectCache::capacity; ++i) {
        cache.store("/w/" + std::to_string(i), i % 2 ? std::optional<Project>{} : Project{"p", "/w"});
    }
    ASSERT_EQ(cache.size(), ProjectCache::capacity + 1);
    // The outer optional says whether the key was stored, the inner one what was answered. Here
    // the outer is set and the inner empty; for an unknown key the outer itself is empty.
    EXPECT_EQ(cache.lookup("/w/1"), std::optional<std::optional<Project>>(std::optional<Project>{}))
        << "a negative answer is remembered";
    EXPECT_EQ(cache.lookup("/w/0"), std::optional<std::optional<Project>>(Project{"p", "/w"}));
    EXPECT_EQ(cache.lookup("/w/unknown"), std::nullopt);

    cache.store("/w/next", Project{"next", "/w/next"});
    // The store clears the old entries first and then adds its own, so the new one survives alone.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.lookup("/w/0"), std::nullopt);
    EXPECT_EQ(cache.lookup("/w/next"), std::optional<std::optional<Project>>(Project{"next", "/w/next"}));
}

// Many threads asking at once, over more directories than the cache holds, so
// it is emptied while others read it.
TEST(ProjectResolverConcurrency, EightThreadsShareTheCache) {
    TemporaryFolder temp;
    // i % 10 takes each value among the multiples of three, so the 200 nested folders spread over
    // the ten repositories, 20 in each.
    constexpr int directories = 600;
    std::vector<Server> servers;
    std::vector<std::optional<Project>> expected;
    for (int i = 0; i < directories; ++i) {
        // Every third folder sits inside one of ten repositories.
        std::string dir = i % 3 == 0 ? temp.folder("repo" + std::to_string(i % 10) + "/pkg" + std::to_string(i))
                                     : temp.folder("plain" + std::to_string(i));
        if (i % 3 == 0) std::filesystem::create_directories(temp.path() / ("repo" + std::to_string(i % 10)) / ".git");
        Server server = testing::makeServer(static_cast<std::uint16_t>(1000 + i), i + 2);
        server.process.workingDirectory = dir;
        servers.push_back(server);
    }
    // The reference answers come from resolve directly, past the cache, and are finished before a
    // thread starts. From here on the threads only read both vectors.
    for (const auto& server : servers) {
        expected.push_back(ProjectResolver::resolve(server.process.workingDirectory, ProjectResolver::realHome()));
    }

    // Each thread counts in its own slot, so no lock is needed, and the totals are read only after
    // the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int call = 0; call < 10000; ++call) {
                // 7 shares no factor with 600, so any 600 calls in a row visit each directory
                // once. The threads start 75 apart (0, 75, 150, up to 525), which makes them ask
                // for different directories at the same moment.
                int i = (call * 7 + t * 75) % directories;
                if (ProjectResolver::project(servers[i]) != expected[i]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // One above capacity is allowed, as in the single-threaded test.
    EXPECT_LE(ProjectCache::shared().size(), ProjectCache::capacity + 1);
}

}  // namespace
}  // namespace lanternfig
