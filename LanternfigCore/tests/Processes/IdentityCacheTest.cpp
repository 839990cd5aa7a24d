// When an owner's identity is kept from one scan to the next and when it is
// read again, on processes described in memory and a clock the test sets.
#include "Processes/IdentityCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace lanternfig {
namespace {

constexpr std::int32_t ownerPid = 700;
const Timestamp scanStart = Timestamp::fromSeconds(1700000000);

// What /proc says about each process now; every whole read is counted.
struct FakeProcesses {
    std::map<std::int32_t, ProcFiles::Stat> records;
    std::map<std::int32_t, std::string> executables;
    int wholeReads = 0;

    void add(std::int32_t id, std::string name, std::uint64_t startTicks, std::string executable) {
        ProcFiles::Stat record;
        record.pid = id;
        record.name = std::move(name);
        record.state = 'S';
        record.startTicks = startTicks;
        records[id] = record;
        executables[id] = std::move(executable);
    }

    IdentityCache::Reads reads() {
        return {
            [this](std::int32_t id) -> std::optional<ProcFiles::Stat> {
                auto found = records.find(id);
                return found == records.end() ? std::nullopt : std::optional(found->second);
            },
            [this](std::int32_t id) {
                ++wholeReads;
                ProcessInspector::Inspected read;
                auto found = records.find(id);
                if (found == records.end()) return read;
                read.record = found->second;
                ProcessIdentity identity;
                identity.pid = id;
                identity.name = found->second.name;
                identity.startTime = found->second.startTicks;
                identity.executablePath = executables[id];
                read.identity = identity;
                return read;
            },
        };
    }
};

std::vector<RawListener> listening(std::int32_t owner, std::uint16_t port = 3000) {
    return {RawListener{port, {"127.0.0.1"}, owner, owner}};
}

std::shared_ptr<const ProcessIdentity> identityOf(IdentityCache& cache, const std::vector<RawListener>& listeners,
                                                  Timestamp now, std::int32_t owner = ownerPid) {
    auto identities = cache.identities(listeners, now);
    auto found = identities.find(owner);
    return found == identities.end() ? nullptr : found->second;
}

TEST(IdentityCache, KeepsAnIdentityUntilSomethingSaysItChanged) {
    struct Case {
        const char* what;
        std::function<void(FakeProcesses&)> change;
        double after;            // seconds from the first scan to the second
        std::uint16_t port;      // the port listened on in the second scan
        bool readAgain;
        std::string name;        // expected in the second scan
        std::string executable;  // expected in the second scan
    } cases[] = {
        {"nothing changed", [](FakeProcesses&) {}, 29.9, 3000, false, "node", "/usr/bin/node"},
        {"its executable changed, but the name did not: kept until the bound",
         [](FakeProcesses& p) { p.executables[ownerPid] = "/opt/node/bin/node"; }, 29.9, 3000, false, "node",
         "/usr/bin/node"},
        {"at the bound", [](FakeProcesses& p) { p.executables[ownerPid] = "/opt/node/bin/node"; }, 30, 3000, true,
         "node", "/opt/node/bin/node"},
        {"the clock went back", [](FakeProcesses&) {}, -1, 3000, true, "node", "/usr/bin/node"},
        {"a new name (a title, or another program after exec)",
         [](FakeProcesses& p) { p.records[ownerPid].name = "vite"; }, 1, 3000, true, "vite", "/usr/bin/node"},
        {"the ownerPid names another process", [](FakeProcesses& p) { p.add(ownerPid, "node", 999, "/usr/bin/other"); }, 1,
         3000, true, "node", "/usr/bin/other"},
        {"it listens on another port", [](FakeProcesses&) {}, 1, 3001, true, "node", "/usr/bin/node"},
        {"a zombie", [](FakeProcesses& p) { p.records[ownerPid].state = 'Z'; }, 1, 3000, true, "node", "/usr/bin/node"},
        {"exiting", [](FakeProcesses& p) { p.records[ownerPid].flags = 0x4; }, 1, 3000, true, "node", "/usr/bin/node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses processes;
        processes.add(ownerPid, "node", 500, "/usr/bin/node");
        IdentityCache cache(processes.reads());
        ASSERT_TRUE(identityOf(cache, listening(ownerPid), scanStart));
        ASSERT_EQ(processes.wholeReads, 1);

        c.change(processes);
        auto second = identityOf(cache, listening(ownerPid, c.port), scanStart + c.after);
        EXPECT_EQ(processes.wholeReads, c.readAgain ? 2 : 1);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->name, c.name);
        EXPECT_EQ(second->executablePath, c.executable);
        EXPECT_EQ(cache.statistics().kept, c.readAgain ? 0u : 1u);
    }
}

TEST(IdentityCache, NeverKeepsWhatTheRecordCannotVouchFor) {
    FakeProcesses processes;
    processes.add(ownerPid, "node", 500, "/usr/bin/node");
    IdentityCache cache(processes.reads());

    // A zombie (or a process on its way out) is read whole on every scan.
    processes.records[ownerPid].state = 'Z';
    for (int i = 0; i < 3; ++i) identityOf(cache, listening(ownerPid), scanStart + i);
    EXPECT_EQ(processes.wholeReads, 3);

    // A process whose record cannot be read has no identity to keep.
    processes.records.erase(ownerPid);
    EXPECT_FALSE(identityOf(cache, listening(ownerPid), scanStart + 4));
    EXPECT_FALSE(identityOf(cache, listening(ownerPid), scanStart + 5));
    EXPECT_EQ(processes.wholeReads, 5);

    // Listeners without a visible holder are not read at all.
    EXPECT_TRUE(cache.identities(listening(0), scanStart + 6).empty());
    EXPECT_EQ(processes.wholeReads, 5);
}

// A whole read may leave the process's stat file open; the record is then read
// through it, and it speaks for that process only. A newcomer under the pid
// with the same name and start tick (a pid reused within one clock tick)
// reads the same by pid: only the file tells that its process is gone.
TEST(IdentityCache, TheRecordFileAWholeReadLeftOpenSpeaksForItsProcessOnly) {
    FakeProcesses processes;
    processes.add(ownerPid, "node", 500, "/usr/bin/node");
    bool gone = false;
    int byPid = 0;
    auto reads = processes.reads();
    auto whole = reads.whole;
    reads.whole = [whole](std::int32_t id) {
        auto read = whole(id);
        read.recordFile = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return read;
    };
    auto record = reads.record;
    reads.record = [&byPid, record](std::int32_t id) {
        ++byPid;
        return record(id);
    };
    reads.recordAgain = [&](int file) -> std::optional<ProcFiles::Stat> {
        EXPECT_GE(file, 0);
        if (gone) return std::nullopt;
        return processes.records.at(ownerPid);
    };
    IdentityCache cache(reads);

    ASSERT_TRUE(identityOf(cache, listening(ownerPid), scanStart));
    auto kept = identityOf(cache, listening(ownerPid), scanStart + 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(processes.wholeReads, 1);
    EXPECT_EQ(byPid, 0) << "the open file answers";

    gone = true;
    processes.add(ownerPid, "node", 500, "/usr/bin/other");
    auto newcomer = identityOf(cache, listening(ownerPid), scanStart + 2);
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(processes.wholeReads, 2);
    EXPECT_EQ(newcomer->executablePath, "/usr/bin/other");
}

TEST(IdentityCache, ForgetsAProcessAsSoonAsItOwnsNothing) {
    FakeProcesses processes;
    processes.add(ownerPid, "node", 500, "/usr/bin/node");
    processes.add(ownerPid + 1, "python3", 600, "/usr/bin/python3");
    IdentityCache cache(processes.reads());
    auto both = listening(ownerPid);
    both.push_back(listening(ownerPid + 1, 8000).front());

    EXPECT_EQ(cache.identities(both, scanStart).size(), 2u);
    EXPECT_EQ(processes.wholeReads, 2);
    EXPECT_EQ(cache.identities(listening(ownerPid + 1, 8000), scanStart + 1).size(), 1u) << "only the owners asked for";
    EXPECT_EQ(processes.wholeReads, 2);

    // Back with the same record a moment later: a new owner, read whole.
    EXPECT_EQ(cache.identities(both, scanStart + 2).size(), 2u);
    EXPECT_EQ(processes.wholeReads, 3);
}

}  // namespace
}  // namespace lanternfig
