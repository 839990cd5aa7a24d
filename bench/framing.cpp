// Throughput of 32 KiB frames over loopback TCP from one framed connection to
// another (raw frames, then envelopes decoded at the far end), next to socat
// relaying the same bytes between two loopback sockets in the same run. socat
// comes from Debian (scripts/install-deps.sh); without it only our figures
// are printed.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Transport/FramedConnection.h"
#include "Sync/Transport/SyncFraming.h"

// Measures how fast the same number of bytes crosses loopback by two routes and prints the rates
// together. In the framed case the calling thread queues frames while two other threads run the
// io_context, and the receiver's callback counts arrivals until a promise releases the caller. In
// the relay case a child process sits between a writing and a reading thread. Both clocks start
// once the connections are up and stop when the far end has the last bytes.
extern char** environ;

using namespace lanternfig;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t frameBody = 32 * 1024;
constexpr int frameCount = 8192;  // 256 MiB of bodies
// Past this the sender waits for the connection to write what it holds.
constexpr std::size_t highWater = FramedConnection::maxQueuedBytes / 2;

const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");

double megabytesPerSecond(std::size_t bytes, Clock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// Sends frameCount bodies from a dialled connection to an accepted one and
// returns the time until the last arrives.
Clock::duration framedRun(bool envelopes) {
    asio::io_context io;
    // Keeps run() from returning while nothing is pending; without it both threads could finish
    // before the accept below is started.
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });

    std::atomic<int> received{0};
    std::promise<void> allReceived;
    std::promise<FramedConnection::Pointer> acceptedPromise;
    FramedConnection::Callbacks sink;
    auto count = [&] {
        // fetch_add returns the value before the addition, so only the call that takes the count
        // from 8191 to 8192 fulfils the promise. A second set_value would throw.
        if (received.fetch_add(1) + 1 == frameCount) allReceived.set_value();
    };
    if (envelopes) {
        sink.onEnvelope = [&](SyncEnvelope, const FramedConnection::Pointer&) { count(); };
    } else {
        sink.onFrame = [&](std::string_view, const FramedConnection::Pointer&) { count(); };
    }
    auto serverStrand = asio::make_strand(io.get_executor());
    asio::ip::tcp::acceptor acceptor(serverStrand, {loopback, 0});
    acceptor.async_accept([&](asio::error_code error, asio::ip::tcp::socket socket) {
        if (error) std::abort();
        auto connection = FramedConnection::accepted(serverStrand, std::move(socket), sink);
        connection->start();
        acceptedPromise.set_value(connection);
    });

    std::promise<void> ready;
    FramedConnection::Callbacks source;
    source.onReady = [&](const FramedConnection::Pointer&) { ready.set_value(); };
    auto sender = FramedConnection::dialling(asio::make_strand(io.get_executor()), acceptor.local_endpoint(), source);
    sender->start();
    ready.get_future().wait();
    auto accepted = acceptedPromise.get_future().get();

    std::string body;
    if (envelopes) {
        // An envelope whose JSON text is 32 KiB.
        SyncEnvelope envelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::tunnelData,
                              "0123456789abcdef0123456789abcdef", std::nullopt, {}, Timestamp::fromMilliseconds(1.8e12)};
        std::size_t overhead = encodeSyncEnvelope(envelope).size();
        // Base64 writes 3 bytes as 4 characters. With an overhead of 200, 32568 / 4 * 3 gives
        // 24426 bytes, which encode to 32568 characters and fill the frame. Dividing first keeps
        // the length a multiple of 3, so no padding is added; a remainder leaves the text up to
        // three characters short.
        envelope.body.assign((frameBody - overhead) / 4 * 3, 0x5a);
        body = encodeSyncEnvelope(envelope);
    } else {
        body.assign(frameBody, 'x');
    }

    auto start = Clock::now();
    for (int i = 0; i < frameCount; ++i) {
        while (sender->queuedBytes() > highWater) std::this_thread::yield();
        // A frame that was not taken would leave the count below frameCount and the wait below
        // would never end, so the run stops here.
        if (!sender->sendFrame(body)) std::abort();
    }
    allReceived.get_future().wait();
    auto elapsed = Clock::now() - start;

    sender->close();
    accepted->close();
    // run() returns only once the guard is gone and the closed connections have no work left. The
    // join has to come before the return because handlers on those threads use this function's
    // locals by reference.
    work.reset();
    for (auto& thread : threads) thread.join();
    return elapsed;
}

// The same bytes written to socat, which relays them to a sink socket.
std::optional<Clock::duration> socatRun(const std::vector<char>& frame) {
    if (::access("/usr/bin/socat", X_OK) != 0) return std::nullopt;
    asio::io_context io;
    asio::ip::tcp::acceptor sink(io, {loopback, 0});
    // A port for socat to listen on: free now, taken by socat below.
    asio::ip::tcp::acceptor probe(io, {loopback, 0});
    const auto relayPort = probe.local_endpoint().port();
    probe.close();

    std::string listen = "TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr";
    std::string forward = "TCP:127.0.0.1:" + std::to_string(sink.local_endpoint().port());
    // -u relays one way only, from the listening side to the sink. argv holds bare pointers into
    // listen and forward, and its end is marked by the null.
    std::vector<char*> argv{const_cast<char*>("socat"), const_cast<char*>("-u"), const_cast<char*>("-b65536"),
                            listen.data(), forward.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/usr/bin/socat", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;

    asio::ip::tcp::socket writer(io);
    // socat needs a moment before it listens, so failed connects are retried every 10 ms. The last
    // try is attempt 201, after about two seconds of sleeping; then the child is killed and
    // reaped.
    for (int attempt = 0;; ++attempt) {
        asio::error_code error;
        writer.connect({loopback, relayPort}, error);
        if (!error) break;
        writer.close();
        if (attempt > 200) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    asio::ip::tcp::socket reader = sink.accept();

    const std::size_t total = frame.size() * frameCount;
    auto start = Clock::now();
    // Reading has to run beside the writes: with nobody draining the sink, the socket buffers
    // would fill and the write loop would block for good.
    std::thread readAll([&] {
        std::vector<char> buffer(256 * 1024);
        std::size_t got = 0;
        asio::error_code error;
        while (got < total && !error) got += reader.read_some(asio::buffer(buffer), error);
    });
    for (int i = 0; i < frameCount; ++i) asio::write(writer, asio::buffer(frame));
    readAll.join();
    auto elapsed = Clock::now() - start;
    // Closing the writer gives socat its end of input, on which it exits; waiting for it first
    // would hang.
    writer.close();
    ::waitpid(pid, nullptr, 0);
    return elapsed;
}

}  // namespace

int main() {
    // Headers are included because the relay is sent frames of the same full size, so one byte
    // count serves all three rates.
    const std::size_t wireBytes = (SyncFraming::headerBytes + frameBody) * frameCount;
    framedRun(false);  // warm-up
    auto raw = framedRun(false);
    auto envelopes = framedRun(true);
    std::vector<char> frame(SyncFraming::headerBytes + frameBody, 'x');
    auto relayed = socatRun(frame);

    std::printf("32 KiB frames over loopback TCP, %d frames (%.0f MB on the wire):\n", frameCount, wireBytes / 1e6);
    std::printf("  framed connection to framed connection, raw frames: %8.0f MB/s\n", megabytesPerSecond(wireBytes, raw));
    std::printf("  framed connection to framed connection, envelopes:  %8.0f MB/s (decoded at the far end)\n",
                megabytesPerSecond(wireBytes, envelopes));
    if (relayed) {
        std::printf("  socat relaying the same bytes:                      %8.0f MB/s\n",
                    megabytesPerSecond(wireBytes, *relayed));
    } else {
        std::printf("  socat relaying the same bytes: skipped, /usr/bin/socat is not installed (scripts/install-deps.sh)\n");
    }
    return 0;
}
