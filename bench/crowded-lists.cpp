// A paired phone's lists through the running application while strangers
// crowd its address. The real `lanternfig-app` (offscreen, folders of its
// own, remote access on, one paired phone whose keys are in a real
// gnome-keyring-daemon on a private session bus) is dialled by a phone that
// speaks only the wire: for each list a new connection and a hello, then
// frames until a sealed snapshot that opens under the pair key and verifies
// under the computer's key. Ten lists, 1.5 s apart, in each of four runs,
// while a stranger says hello in the phone's name every second from
// another address (127.0.0.9, or fd00:67::9):
//   1. IPv4: someone holds eight silent connections from the phone's own
//      address, 127.0.0.2, and dials again whenever the app closes one.
//   2. IPv6, the same with the phone on fd00:66::2 and the crowd on
//      fd00:66::3, one /64. Only as root: the benchmark then runs on a
//      network of its own and gives its loopback these addresses.
//   3. Churn: 1,000 silent connections from 200 addresses (127.0.1.1 to
//      127.0.1.200), each dialled again whenever the app closes it.
//   4. The same, one connection in five saying hello in the phone's name as
//      it opens. Nothing on the wire tells the phone's hello from these, and
//      each new one pushes an older one out: the lists have no target here.
// Figures: the lists answered within 2 s and the slowest (target: 10 of 10
// in runs 1 to 3); the connects the crowd made; the snapshots the app signed
// per second (distinct snapshot sequence numbers seen on all the
// benchmark's connections; target: about one, at most 1.5 with the app's own
// heartbeat); in 3 and 4 the app's open descriptors and resident memory at
// rest, at their highest, and 5 s after the churn (targets: at most 80
// descriptors above rest, the listener's 64 connections and those closing;
// memory back within 16 MiB), and its processor time then (no target).
// Exits 1 when a target is missed.
//
// Run: build/bin/bench-crowded-lists        (as root for run 2)
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "support/AppRun.h"
#include "support/PairedPhone.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackAddress.h"
#include "testing/RawSyncPeer.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using testing::RawSyncPeer;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int lists = 10;
constexpr auto listInterval = std::chrono::milliseconds(1500);
constexpr double answerTarget = 2.0;     // seconds
constexpr double signaturesTarget = 1.5;  // per second
constexpr int descriptorsTarget = 80;     // above rest
constexpr double memoryTargetMiB = 16;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Waits up to `limit` for something to read (or the close) on `peer`.
bool readable(RawSyncPeer& peer, std::chrono::milliseconds limit) {
    pollfd ready{peer.socket().native_handle(), POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// The pairing as the phone holds it, and the snapshots the app sent on any
// of the benchmark's connections.
class Phone {
public:
    Phone(const PairedPhone& paired, std::uint16_t port) : paired_(paired), port_(port) {}

    const std::string& id() const { return paired_.phone().id; }
    SyncEnvelope hello() const {
        return SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, id(), std::nullopt, {},
                            Timestamp::now()};
    }
    asio::ip::tcp::endpoint computerFor(const std::string& source) const {
        const bool v6 = asio::ip::make_address(source).is_v6();
        return {asio::ip::make_address(v6 ? "::1" : "127.0.0.1"), port_};
    }
    // A snapshot for the phone that opens and verifies is counted; true when it was one.
    bool took(const SyncEnvelope& envelope) {
        if (envelope.kind != SyncEnvelope::Kind::state) return false;
        auto plain = SealedChannel::open(envelope.body, paired_.pairKey(), SealedChannel::aad(envelope));
        if (!plain) return false;
        try {
            const SignedMessage message = decodeSignedMessage(textOfBytes(*plain));
            if (message.signer != paired_.computer().id) return false;
            const auto snapshot =
                message.open(SignedDomain::snapshot, paired_.computer().publicKey, syncSnapshotFromJson);
            std::lock_guard lock(mutex_);
            sequences_.insert(snapshot.sequence);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    std::size_t snapshotsSeen() const {
        std::lock_guard lock(mutex_);
        return sequences_.size();
    }
    // One list from `source`: the seconds until its snapshot came; nothing
    // when the connection closed first or nothing came within 5 s.
    std::optional<double> list(const std::string& source) {
        asio::io_context io;
        const auto start = SteadyClock::now();
        try {
            RawSyncPeer connection(io, computerFor(source), source);
            connection.send(hello());
            for (;;) {
                const auto left = std::chrono::milliseconds(5000) -
                                  std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
                if (left.count() <= 0 || !readable(connection, left)) return std::nullopt;
                auto envelope = connection.receive();
                if (!envelope) return std::nullopt;
                if (took(*envelope)) return secondsSince(start);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    const PairedPhone& paired_;
    std::uint16_t port_;
    mutable std::mutex mutex_;
    std::set<std::uint64_t> sequences_;
};

// Something running on a thread of its own until this object goes.
class Running {
public:
    template <typename Body>
    explicit Running(Body body) : thread_([this, body = std::move(body)] { body(stop_); }) {}
    ~Running() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Says hello in the phone's name every second, and reads the answers.
void stranger(Phone& phone, const std::string& source, const std::atomic<bool>& stop) {
    asio::io_context io;
    std::unique_ptr<RawSyncPeer> peer;
    auto next = SteadyClock::now();
    while (!stop) {
        try {
            if (!peer) peer = std::make_unique<RawSyncPeer>(io, phone.computerFor(source), source);
            if (SteadyClock::now() >= next) {
                peer->send(phone.hello());
                next += std::chrono::seconds(1);
            }
            if (!readable(*peer, std::chrono::milliseconds(20))) continue;
            auto envelope = peer->receive();
            if (!envelope) {
                peer.reset();
                continue;
            }
            phone.took(*envelope);
        } catch (const std::exception&) {
            peer.reset();
        }
    }
}

// Holds `perSource` connections from each of `sources` and dials again
// whenever the app closes one; every `talkEvery`-th connection (0: none)
// says hello in the phone's name as it opens. Counts its connects.
class Crowd {
public:
    Crowd(Phone& phone, std::vector<std::string> sources, int perSource, int talkEvery)
        : phone_(phone), sources_(std::move(sources)), perSource_(perSource), talkEvery_(talkEvery) {}

    void run(const std::atomic<bool>& stop) {
        asio::io_context io;
        struct Slot {
            std::string source;
            std::unique_ptr<RawSyncPeer> peer;
        };
        std::vector<Slot> slots;
        for (const auto& source : sources_) {
            for (int i = 0; i < perSource_; ++i) slots.push_back({source, nullptr});
        }
        std::vector<pollfd> watched(slots.size());
        while (!stop) {
            for (auto& slot : slots) {
                if (!slot.peer) dial(io, slot.source, slot.peer);
            }
            for (std::size_t i = 0; i < slots.size(); ++i) {
                watched[i] = {slots[i].peer ? slots[i].peer->socket().native_handle() : -1, POLLIN | POLLRDHUP, 0};
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                if (!slots[i].peer || watched[i].revents == 0) continue;
                if (watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                    slots[i].peer.reset();
                    continue;
                }
                auto envelope = slots[i].peer->receive();
                if (!envelope) {
                    slots[i].peer.reset();
                } else {
                    phone_.took(*envelope);
                }
            }
        }
    }
    long connects() const { return connects_; }

private:
    void dial(asio::io_context& io, const std::string& source, std::unique_ptr<RawSyncPeer>& peer) {
        try {
            peer = std::make_unique<RawSyncPeer>(io, phone_.computerFor(source), source);
            const long made = ++connects_;
            if (talkEvery_ > 0 && made % talkEvery_ == 0) peer->send(phone_.hello());
        } catch (const std::exception&) {
            peer.reset();  // refused, or closed at once: dialled again on the next round
        }
    }

    Phone& phone_;
    std::vector<std::string> sources_;
    int perSource_;
    int talkEvery_;
    std::atomic<long> connects_{0};
};

struct ListFigures {
    int answered = 0;  // within answerTarget
    double slowest = 0;
    int unanswered = 0;
    double seconds = 0;
    std::size_t snapshots = 0;
};

// Ten lists 1.5 s apart from `phoneSource`, each waiting on a thread of its own.
ListFigures tenLists(Phone& phone, const std::string& phoneSource) {
    const std::size_t snapshotsBefore = phone.snapshotsSeen();
    const auto start = SteadyClock::now();
    std::vector<std::future<std::optional<double>>> waiting;
    for (int i = 0; i < lists; ++i) {
        std::this_thread::sleep_until(start + i * listInterval);
        waiting.push_back(std::async(std::launch::async, [&phone, phoneSource] { return phone.list(phoneSource); }));
    }
    ListFigures figures;
    for (auto& list : waiting) {
        const auto took = list.get();
        if (!took) {
            ++figures.unanswered;
            continue;
        }
        figures.slowest = std::max(figures.slowest, *took);
        if (*took <= answerTarget) ++figures.answered;
    }
    figures.seconds = secondsSince(start);
    figures.snapshots = phone.snapshotsSeen() - snapshotsBefore;
    return figures;
}

// `listsCount`: whether the lists have a target here.
bool report(const char* title, const ListFigures& figures, long connects, bool listsCount = true) {
    const double perSecond = static_cast<double>(figures.snapshots) / figures.seconds;
    std::printf("%s\n", title);
    std::printf("  lists answered within %.0f s  %2d of %d (%s); unanswered %d; slowest %.2f s\n", answerTarget,
                figures.answered, lists, listsCount ? "target 10" : "no target", figures.unanswered,
                figures.slowest);
    std::printf("  crowd's connects            %ld (%.0f a second)\n", connects, connects / figures.seconds);
    std::printf("  snapshots signed            %zu in %.1f s: %.2f a second (target at most %.1f)\n",
                figures.snapshots, figures.seconds, perSecond, signaturesTarget);
    std::fflush(stdout);
    return (figures.answered == lists || !listsCount) && perSecond <= signaturesTarget;
}

// Ten lists while a stranger says hello in the phone's name every second and
// a crowd of eight re-dials from `crowdSource`.
bool crowdedLists(const char* title, Phone& phone, const std::string& phoneSource, const std::string& crowdSource,
                  const std::string& strangerSource) {
    Crowd crowd(phone, {crowdSource}, 8, 0);
    ListFigures figures;
    {
        Running hellos([&](const std::atomic<bool>& stop) { stranger(phone, strangerSource, stop); });
        Running crowding([&](const std::atomic<bool>& stop) { crowd.run(stop); });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the crowd is in, the stranger's seconds run
        figures = tenLists(phone, phoneSource);
    }
    return report(title, figures, crowd.connects());
}

// 1,000 connections from 200 addresses, each dialled again whenever the
// app closes it (every `talkEvery`-th saying hello in the phone's name),
// while the phone lists: the lists, and the app's descriptors and memory.
bool churn(const char* title, Phone& phone, pid_t app, int talkEvery, bool listsCount) {
    std::vector<std::string> sources;
    for (int i = 1; i <= 200; ++i) sources.push_back("127.0.1." + std::to_string(i));
    Crowd crowd(phone, sources, 5, talkEvery);
    const int descriptorsBefore = descriptorsOf(app);
    const double memoryBefore = statusMiB(app, "VmRSS");
    const double cpuBefore = cpuSecondsOf(app);
    std::atomic<int> descriptorsMost{descriptorsBefore};
    std::atomic<double> memoryMost{memoryBefore};
    ListFigures figures;
    {
        Running sampling([&](const std::atomic<bool>& stop) {
            while (!stop) {
                descriptorsMost = std::max(descriptorsMost.load(), descriptorsOf(app));
                memoryMost = std::max(memoryMost.load(), statusMiB(app, "VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        Running hellos([&](const std::atomic<bool>& stop) { stranger(phone, "127.0.0.9", stop); });
        Running crowding([&](const std::atomic<bool>& stop) { crowd.run(stop); });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        figures = tenLists(phone, "127.0.0.2");
    }
    const double cpu = cpuSecondsOf(app) - cpuBefore;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const int descriptorsAfter = descriptorsOf(app);
    const double memoryAfter = statusMiB(app, "VmRSS");
    const bool listed = report(title, figures, crowd.connects(), listsCount);
    std::printf("  app's descriptors           %d at rest, %d at most (%+d; target at most %+d), %d 5 s after\n",
                descriptorsBefore, descriptorsMost.load(), descriptorsMost.load() - descriptorsBefore,
                descriptorsTarget, descriptorsAfter);
    std::printf("  app's resident memory       %.1f MiB at rest, %.1f at most, %.1f 5 s after (%+.1f; target at "
                "most %+.0f)\n",
                memoryBefore, memoryMost.load(), memoryAfter, memoryAfter - memoryBefore, memoryTargetMiB);
    std::printf("  app's processor time        %.1f s in the %.1f s of lists (no target)\n", cpu, figures.seconds);
    std::fflush(stdout);
    return listed && descriptorsMost.load() - descriptorsBefore <= descriptorsTarget &&
           memoryAfter - memoryBefore <= memoryTargetMiB;
}

// As root the benchmark takes a network of its own (loopback only), where
// it may give the loopback IPv6 addresses of one /64; why not otherwise.
std::optional<std::string> ownNetwork() {
    if (::geteuid() != 0) return "not root";
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    auto up = testing::ChildProcess::start({"/usr/sbin/ip", "link", "set", "lo", "up"});
    if (up.wait() != 0) fail("ip link set lo up failed in the benchmark's own network namespace");
    for (const char* address : {"fd00:66::2", "fd00:66::3", "fd00:67::9"}) {
        if (auto why = testing::addLoopbackAddress(address, 64)) return *why;
    }
    return std::nullopt;
}

int run() {
    const auto noIpv6 = ownNetwork();
    // 1,000 connections of the crowd, and the rest.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    testing::TemporaryFolder busFolder;
    PrivateSessionBus bus(busFolder.path().string());
    AppRun app(R"({"remoteAccessEnabled": true})", {"QT_QPA_PLATFORM=offscreen", bus.environmentEntry()});
    PairedPhone paired(app.environment(), app.dataFolder());
    app.start();
    static const std::regex listening("LFNET listening on port ([0-9]+)");
    auto port = app.waitForLog(listening, std::chrono::seconds(60));
    if (!port) fail("the application never listened:\n" + app.log());
    Phone phone(paired, static_cast<std::uint16_t>(std::stoi((*port)[1])));
    if (!phone.list("127.0.0.2")) fail("the app never answered the phone's first list:\n" + app.log());
    // A few poll passes, so that what the app holds at rest is held.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    bool met = crowdedLists("1. IPv4: a stranger's hello a second from 127.0.0.9, a crowd of eight re-dialling from "
                            "the phone's 127.0.0.2",
                            phone, "127.0.0.2", "127.0.0.2", "127.0.0.9");
    if (noIpv6) {
        std::printf("2. IPv6 in one /64: not run (%s; run as root)\n", noIpv6->c_str());
    } else {
        met &= crowdedLists("2. IPv6: a stranger's hello a second from fd00:67::9, a crowd of eight re-dialling from "
                            "fd00:66::3, the phone on fd00:66::2",
                            phone, "fd00:66::2", "fd00:66::3", "fd00:67::9");
    }
    met &= churn("3. churn: 1,000 silent connections from 200 addresses, each dialled again once closed", phone,
                 app.pid(), 0, true);
    met &= churn("4. the same, one connection in five saying hello in the phone's name as it opens", phone, app.pid(),
                 5, false);
    const bool clean = app.stop();
    std::printf("lanternfig-app exit           %s\n", clean ? "clean" : "NOT CLEAN");
    return met && clean ? 0 : 1;
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: bench-crowded-lists\n");
        return 2;
    }
    try {
        return run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-crowded-lists: %s\n", failure.what());
        return 1;
    }
}
