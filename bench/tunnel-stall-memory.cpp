// What a stalled upload through a tunnel leaves behind in the running
// application. The real `lanternfig-app` (offscreen, folders of its own,
// remote access on, one paired phone whose keys are in a real
// gnome-keyring-daemon on a private session bus) shares a loopback web
// server that answers the app's probes but never reads an upload. The phone
// library in this benchmark opens a tunnel to it, and a client pushes
// 200 MiB through it: the app queues what the server does not read until
// the stream's bound ends the stream. Then the phone closes the tunnel.
// Figures: the app's resident memory before the upload, its high-water mark,
// and how it falls once the session closed (sampled every 0.5 s for 15 s).
// Target: back within 16 MiB of before. Exits 1 when it is not.
//
// Run: build/bin/bench-tunnel-stall-memory [MiB]   (default 200)
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/AppRun.h"
#include "support/PairedPhone.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessFigures.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::bench;
using testing::ChildProcess;

namespace {

constexpr double targetMiB = 16;

// Answers GET and HEAD (the app's probes) with a small page; any other
// request is read no further, and its connection is held open.
const char* stallingServer = R"(
import socket
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
held = []
while True:
    connection, _ = listener.accept()
    head = connection.recv(4)
    if head.startswith(b"GET") or head.startswith(b"HEAD"):
        connection.recv(65536)
        page = b"<html><head><title>Upload sink</title></head><body>ok</body></html>"
        connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                           + str(len(page)).encode() + b"\r\n\r\n" + page)
        connection.close()
    else:
        held.append(connection)
)";

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

std::string commOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Connects to 127.0.0.1:port and writes an upload's head and `bytes` more,
// until they are written or the far end gives up; the bytes written.
std::size_t upload(std::uint16_t port, std::size_t bytes) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error) fail("the tunnel's end did not accept: " + error.message());
    const std::string head = "POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(bytes) +
                             "\r\n\r\n";
    asio::write(socket, asio::buffer(head), error);
    const std::vector<char> chunk(1 << 20, 'x');
    std::size_t written = 0;
    while (!error && written < bytes) {
        written += asio::write(socket, asio::buffer(chunk.data(), std::min(chunk.size(), bytes - written)), error);
    }
    return written;
}

int run(std::size_t mib) {
    auto server = ChildProcess::start({"/usr/bin/python3", "-u", "-c", stallingServer}, {.captureStderr = true});
    auto portLine = server.readLine(std::chrono::seconds(20));
    if (!portLine) fail("the stalling server did not start");
    const auto serverPort = static_cast<std::uint16_t>(std::stoi(*portLine));
    const std::string serverName = commOf(server.pid());
    OwnedChild serverOwned(std::move(server));

    testing::TemporaryFolder busFolder;
    PrivateSessionBus bus(busFolder.path().string());
    const std::string settings = R"({"remoteAccessEnabled": true, "sharedServers": [{"port": )" +
                                 std::to_string(serverPort) + R"(, "processName": ")" + serverName + R"("}]})";
    AppRun app(settings, {"QT_QPA_PLATFORM=offscreen", bus.environmentEntry()});
    PairedPhone phone(app.environment(), app.dataFolder());
    app.start();
    static const std::regex listening("LFNET listening on port ([0-9]+)");
    auto port = app.waitForLog(listening, std::chrono::seconds(60));
    if (!port) fail("the application never listened:\n" + app.log());
    phone.connect(static_cast<std::uint16_t>(std::stoi((*port)[1])));
    std::optional<PairedPhone::Listed> shared;
    if (!waitUntil([&] { return (shared = phone.listed(serverPort)) && shared->shared; }, std::chrono::seconds(90))) {
        fail("the phone never saw the server on :" + std::to_string(serverPort) + " shared (listed as \"" +
             (shared ? shared->processName : std::string("nothing")) + "\"):\n" + app.log());
    }
    // A few poll passes, so that what the app holds at rest is held.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const double before = statusMiB(app.pid(), "VmRSS");

    const std::uint16_t tunnelPort = phone.openTunnel(shared->id);
    const std::size_t written = upload(tunnelPort, mib << 20);
    const double peak = statusMiB(app.pid(), "VmHWM");
    phone.closeTunnels();

    std::printf("the app sharing a server that stops reading, one paired phone (VmRSS of lanternfig-app)\n");
    std::printf("  before the upload          %8.1f MiB\n", before);
    std::printf("  upload pushed              %8.1f of %zu MiB before its stream ended\n",
                static_cast<double>(written) / (1 << 20), mib);
    std::printf("  high-water mark            %8.1f MiB\n", peak);
    double after = 0;
    double backAfter = -1;
    for (int half = 1; half <= 30; ++half) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        after = statusMiB(app.pid(), "VmRSS");
        if (backAfter < 0 && after - before <= targetMiB) backAfter = half * 0.5;
    }
    std::printf("  15 s after the tunnel closed %6.1f MiB (%+.1f MiB; target at most %+.0f)\n", after, after - before,
                targetMiB);
    if (backAfter >= 0) std::printf("  within the target after    %8.1f s\n", backAfter);
    const bool clean = app.stop();
    std::printf("  lanternfig-app exit        %s\n", clean ? "clean" : "NOT CLEAN");
    return after - before <= targetMiB ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::atol(argv[1]) : 200;
    if (argc > 2 || mib <= 0) {
        std::fprintf(stderr, "usage: bench-tunnel-stall-memory [MiB]\n");
        return 2;
    }
    try {
        return run(static_cast<std::size_t>(mib));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench-tunnel-stall-memory: %s\n", failure.what());
        return 1;
    }
}
