// What a stranger on the local network can make the computer's sync listener
// hold: the process's resident memory before and after three floods against a
// real listener on loopback, each followed by a release of freed heap to the
// system. Figures in MiB; the target for each is at most 16 MiB growth, and
// at most 4 MiB for the fourth.
//   1. 300 envelopes on one connection, each claiming another sender or
//      carrying a 512 KiB sender id.
//   2. 64 connections from 64 addresses, each announcing a 1 MiB frame and
//      sending 100 bytes of it.
//   3. 20,000 connect/close cycles.
//   4. 1,100 hellos from a well-formed device id, each with an envelope id of
//      1,000,000 bytes (the transport remembers the ids of the last 1,024
//      envelopes it delivered: 1 GiB if it kept these).
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Local/LocalTransport.h"
#include "Sync/Transport/SyncFraming.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;

namespace {

const auto loopback = asio::ip::make_address("127.0.0.1");
constexpr double targetMiB = 16;

double residentMiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

asio::ip::tcp::socket connectFrom(asio::io_context& io, const asio::ip::tcp::endpoint& at, std::size_t n) {
    asio::ip::tcp::socket socket(io);
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address("127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250)), 0});
    socket.connect(at);
    return socket;
}

void sendEnvelope(asio::ip::tcp::socket& socket, const std::string& from, std::string id = SyncEnvelope::freshID()) {
    SyncEnvelope envelope{std::move(id), SyncEnvelope::Kind::advert, from, std::nullopt, {}, Timestamp::now()};
    asio::write(socket, asio::buffer(SyncFraming::encode(encodeSyncEnvelope(envelope)).value()));
}

void settle() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

int report(const char* what, double before, double after, double target = targetMiB) {
    const double growth = after - before;
    std::printf("%-58s %8.1f -> %8.1f MiB  growth %7.1f MiB (target at most %.0f)  %s\n", what, before, after, growth,
                target, growth <= target ? "ok" : "OVER");
    return growth <= target ? 0 : 1;
}

}  // namespace

int main() {
    testing::SyncTestLoop loop;
    LocalTransport::Options options;
    options.listenAddress = loopback;
    auto mac = LocalTransport::make(loop.executor(), "aaaaaaaabbbbbbbbccccccccdddddddd",
                                    LocalTransport::Role::mac("Bench"), options, nullptr);
    auto stream = mac->subscribe("");
    // The host reads every envelope it is given, however long none comes.
    std::thread host([&] {
        while (loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await stream.next(); },
                        std::chrono::hours(24))) {
        }
    });
    mac->start();
    const asio::ip::tcp::endpoint at{loopback, mac->port().value()};
    asio::io_context io;
    int failures = 0;

    double before = residentMiB();
    {
        auto socket = connectFrom(io, at, 0);
        const std::string huge(512 * 1024, 'f');
        sendEnvelope(socket, "11111111222222223333333344444444");
        for (int i = 0; i < 300; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%032x", i + 1);
            sendEnvelope(socket, i % 2 ? huge + std::to_string(i) : std::string(id));
        }
        settle();
        failures += report("300 envelopes with changing or 512 KiB senders", before, residentMiB());
    }

    before = residentMiB();
    {
        std::vector<asio::ip::tcp::socket> open;
        std::vector<std::uint8_t> announcement{0x00, 0x10, 0x00, 0x00};
        announcement.resize(announcement.size() + 100, '{');
        for (std::size_t i = 0; i < 64; ++i) {
            open.push_back(connectFrom(io, at, 100 + i));
            asio::write(open.back(), asio::buffer(announcement));
        }
        settle();
        failures += report("64 connections each announcing a 1 MiB frame (held open)", before, residentMiB());
    }
    settle();

    before = residentMiB();
    for (std::size_t i = 0; i < 20'000; ++i) {
        auto socket = connectFrom(io, at, i);
        socket.set_option(asio::socket_base::linger(true, 0));
        socket.close();
    }
    settle();
    failures += report("20,000 connect/close cycles", before, residentMiB());

    before = residentMiB();
    {
        // A connection that carries nothing well formed for 30 s is closed as
        // idle; the stranger dials again and goes on.
        std::size_t dials = 1;
        auto socket = connectFrom(io, at, dials);
        const std::string huge(1'000'000, 'F');
        for (int i = 0; i < 1'100;) {
            try {
                sendEnvelope(socket, "11111111222222223333333344444444", huge + std::to_string(i));
                ++i;
            } catch (const std::system_error&) {
                socket = connectFrom(io, at, ++dials);
            }
        }
        // What is left once the stranger has gone is what it pinned.
        socket.close();
        settle();
        std::printf("(the stranger dialled %zu times)\n", dials);
        failures += report("1,100 hellos with 1 MB envelope ids", before, residentMiB(), 4);
    }

    mac->stop();
    host.join();
    return failures;
}
