// 1 GiB from a client to a sink server on loopback through a tunnel (up),
// then 1 GiB from a source server to a client (down): the phone's forwarder,
// the sealed frames over the local transport on loopback, the computer's
// tunnel service. In the same run the same bytes go both ways through
// `ssh -L` to an sshd the benchmark starts (throwaway host and user keys, a
// free port), and up through a socat TLS relay pair, for reference. Prints
// MB/s for each, and the tunnel's peak resident memory growth and processor
// time per GiB over both ways (targets: at least as fast as ssh -L each way;
// growth under 64 MiB). openssh-server and socat come from Debian
// (scripts/install-deps.sh); a missing one is reported and skipped.
//
//     build/bin/bench-tunnel [MiB] [--tunnel-only] [--threads N]     (default 1024 MiB, 1 thread)
//
// Each tunnel end (the phone's, the computer's) has an io_context of its own
// run by N threads: one, as the app runs its sync. --tunnel-only leaves out
// ssh and socat, for profiling the tunnel alone.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Local/LocalTransport.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackServer.h"
#include "testing/SyncTestLoop.h"
#include "testing/TemporaryFolder.h"
#include "testing/TunnelRig.h"

using namespace lanternfig;
using lanternfig::testing::ChildProcess;
using lanternfig::testing::LoopbackServer;
using lanternfig::testing::TunnelRig;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

bool accepts(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    asio::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    return !error;
}

bool waitUntilAccepting(std::uint16_t port) {
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        if (accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Kilobytes from /proc/<pid>/status ("VmRSS", "VmHWM").
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// Processor time of the whole process (every thread) so far, in seconds.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes `total` bytes to the port, closes, and waits until the sink has
// read them all; MB/s over that time.
double push(std::uint16_t port, LoopbackServer& sink, std::size_t total) {
    const auto before = sink.bytesRead();
    std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
    auto start = Clock::now();
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), port});
        for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
            asio::write(socket, asio::buffer(chunk.data(), std::min(chunk.size(), total - sent)));
        }
    }
    auto deadline = start + std::chrono::minutes(10);
    while (sink.bytesRead() - before < total && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (sink.bytesRead() - before < total) return 0;
    return static_cast<double>(total) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads `total` bytes from the port, then closes; MB/s over that time.
double pull(std::uint16_t port, std::size_t total) {
    std::vector<std::uint8_t> chunk(1 << 20);
    auto start = Clock::now();
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    std::size_t got = 0;
    asio::error_code error;
    while (got < total && !error) {
        got += socket.read_some(asio::buffer(chunk.data(), std::min(chunk.size(), total - got)), error);
    }
    if (got < total) return 0;
    return static_cast<double>(total) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
}

void tunnelRun(LoopbackServer& sink, LoopbackServer& source, std::size_t total, int threads) {
    // Each end has a loop of its own: the phone is another device, and the
    // app runs its sync on one thread.
    lanternfig::testing::SyncTestLoop computerLoop(threads);
    lanternfig::testing::SyncTestLoop phoneLoop(threads);
    LocalTransport::Options options;
    options.listenAddress = asio::ip::address_v4::loopback();
    options.reconnectInterval = std::chrono::milliseconds(50);
    auto mac = LocalTransport::make(computerLoop.executor(), TunnelRig::macID, LocalTransport::Role::mac("bench"),
                                    options, nullptr);
    mac->start();
    auto phone = LocalTransport::make(phoneLoop.executor(), TunnelRig::phoneID, LocalTransport::Role::phone(), options,
                                      nullptr);
    {
        TunnelRig rig(computerLoop.executor(), mac, phone, {}, {}, phoneLoop.executor());
        phone->connect("127.0.0.1", mac->port().value());
        // A session carries at most 1 GiB from the phone, and anything else on
        // this machine that connects to its port counts too: the run takes
        // sessions of half that each, and warms up through one of its own.
        push(rig.open(Uuid::random(), sink.port()), sink, 1 << 20);  // connections made, buffers grown
        const std::size_t perSession = TunnelService::maxBytesPerSession / 2;
        std::vector<std::uint16_t> ports;
        for (std::size_t opened = 0; opened < total; opened += perSession) {
            ports.push_back(rig.open(Uuid::random(), sink.port()));
        }
        const auto downPort = rig.open(Uuid::random(), source.port());
        pull(downPort, 1 << 20);
        std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current RSS
        const long rssBefore = statusKiB(0, "VmRSS");
        const double cpuBefore = processorSeconds();
        const auto start = Clock::now();
        bool complete = true;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            complete = complete && push(ports[i], sink, std::min(perSession, total - i * perSession)) > 0;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double up = complete ? static_cast<double>(total) / 1e6 / seconds : 0;
        const double down = pull(downPort, total);
        // Client, sink and source included: they run in this process too.
        const double cpu = processorSeconds() - cpuBefore;
        const long growth = statusKiB(0, "VmHWM") - rssBefore;
        std::printf("  tunnel (forwarder, sealed frames over the local transport, service): up %8.1f MB/s, "
                    "down %8.1f MB/s, peak RSS growth %.1f MiB (target < 64 MiB), %.2f CPU s per GiB\n",
                    up, down, static_cast<double>(growth) / 1024.0,
                    cpu / (2 * static_cast<double>(total) / (1 << 30)));
    }
    phone->stop();
    mac->stop();
}

void run(const std::vector<std::string>& argv) {
    std::fflush(stdout);
    ChildProcess::start(argv).wait();
}

void sshRun(LoopbackServer& sink, LoopbackServer& source, std::size_t total, const fs::path& dir) {
    const char* sshd = "/usr/sbin/sshd";
    if (!fs::exists(sshd) || !fs::exists("/usr/bin/ssh")) {
        std::printf("  ssh -L: openssh-server or its client missing, skipped\n");
        return;
    }
    run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "host").string()});
    run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "user").string()});
    fs::copy_file(dir / "user.pub", dir / "authorized_keys");
    fs::create_directories("/run/sshd");  // sshd insists on it when it runs as root
    const auto sshdPort = freePort();
    std::ofstream(dir / "sshd_config") << "Port " << sshdPort << "\nListenAddress 127.0.0.1\n"
                                       << "HostKey " << (dir / "host").string() << "\n"
                                       << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
                                       << "PidFile " << (dir / "sshd.pid").string() << "\n"
                                       << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                       << "PermitRootLogin prohibit-password\nAllowTcpForwarding yes\n";
    auto server = ChildProcess::start({sshd, "-D", "-f", (dir / "sshd_config").string(), "-E", (dir / "sshd.log").string()});
    if (!waitUntilAccepting(sshdPort)) {
        ::kill(server.pid(), SIGTERM);
        std::printf("  ssh -L: sshd did not start (see %s)\n", (dir / "sshd.log").c_str());
        return;
    }
    const auto forwardPort = freePort();
    const auto downPort = freePort();
    const std::string user = getenv("USER") ? getenv("USER") : (getuid() == 0 ? "root" : "nobody");
    auto client = ChildProcess::start(
        {"/usr/bin/ssh", "-q", "-N", "-i", (dir / "user").string(), "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-p",
         std::to_string(sshdPort), "-L", std::to_string(forwardPort) + ":127.0.0.1:" + std::to_string(sink.port()),
         "-L", std::to_string(downPort) + ":127.0.0.1:" + std::to_string(source.port()), user + "@127.0.0.1"});
    if (waitUntilAccepting(forwardPort) && waitUntilAccepting(downPort)) {
        push(forwardPort, sink, 1 << 20);
        pull(downPort, 1 << 20);
        const double up = push(forwardPort, sink, total);
        const double down = pull(downPort, total);
        std::printf("  ssh -L to a local sshd:                                            up %8.1f MB/s, "
                    "down %8.1f MB/s, ssh's peak RSS %.1f MiB\n",
                    up, down, static_cast<double>(statusKiB(client.pid(), "VmHWM")) / 1024.0);
    } else {
        std::printf("  ssh -L: the forwards did not come up\n");
    }
    ::kill(client.pid(), SIGTERM);
    ::kill(server.pid(), SIGTERM);
}

void socatRun(LoopbackServer& sink, std::size_t total, const fs::path& dir) {
    if (!fs::exists("/usr/bin/socat") || !fs::exists("/usr/bin/openssl")) {
        std::printf("  socat TLS relay pair: socat or openssl missing, skipped\n");
        return;
    }
    run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-days", "1", "-subj", "/CN=localhost", "-keyout", (dir / "tls.key").string(), "-out",
         (dir / "tls.crt").string()});
    const auto tlsPort = freePort();
    const auto entryPort = freePort();
    auto far = ChildProcess::start({"/usr/bin/socat", "OPENSSL-LISTEN:" + std::to_string(tlsPort) +
                                                          ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                                                          (dir / "tls.crt").string() + ",key=" + (dir / "tls.key").string(),
                                    "TCP:127.0.0.1:" + std::to_string(sink.port())});
    auto near = ChildProcess::start({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(entryPort) +
                                                           ",bind=127.0.0.1,reuseaddr,fork",
                                     "OPENSSL:127.0.0.1:" + std::to_string(tlsPort) + ",verify=0"});
    if (waitUntilAccepting(entryPort) && waitUntilAccepting(tlsPort)) {
        push(entryPort, sink, 1 << 20);
        std::printf("  socat TLS relay pair:                                              up %8.1f MB/s\n",
                    push(entryPort, sink, total));
    }
    ::kill(near.pid(), SIGTERM);
    ::kill(far.pid(), SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    bool tunnelOnly = false;
    int threads = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--tunnel-only") {
            tunnelOnly = true;
        } else if (option == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::stoi(argv[++i]));
        } else {
            std::fprintf(stderr, "bench-tunnel: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const std::size_t total = mebibytes << 20;
    ::signal(SIGPIPE, SIG_IGN);
    // One thread each, like the client: every way measured shares them, and
    // a second thread would only add hand-offs between the two.
    LoopbackServer sink(LoopbackServer::Mode::sink, asio::ip::address_v4::loopback(), 1);
    LoopbackServer source(LoopbackServer::Mode::source, asio::ip::address_v4::loopback(), 1);
    lanternfig::testing::TemporaryFolder folder;
    std::printf("bench-tunnel: %zu MiB from a client to a sink server and from a source server to a client, on "
                "loopback, %d loop thread(s) at each tunnel end\n",
                mebibytes, threads);
    tunnelRun(sink, source, total, threads);
    if (tunnelOnly) return 0;
    sshRun(sink, source, total, folder.path());
    socatRun(sink, total, folder.path());
    return 0;
}
