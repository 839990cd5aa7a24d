#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Sync/Local/LocalTransport.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/SyncEnvelopeSamples.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::envelopeNumber;
using lanternfig::testing::eventually;
using lanternfig::testing::numberedEnvelope;
using lanternfig::testing::SyncTestLoop;
using Kind = SyncEnvelope::Kind;

namespace {

const std::string macID = "aaaaaaaabbbbbbbbccccccccdddddddd";
const std::string phoneID = "11111111222222223333333344444444";
const asio::ip::address loopbackV4 = asio::ip::make_address("127.0.0.1");

// Discovery that reports what the test tells it to.
class FakeDiscovery final : public ServiceDiscovery {
public:
    void advertise(std::uint16_t port, const std::string& deviceID, const std::string& name, Log) override {
        std::lock_guard lock(mutex_);
        advertised = {port, deviceID, name};
    }
    void browse(Results results, Log) override {
        std::lock_guard lock(mutex_);
        results_ = std::move(results);
    }
    void stop() override {}
    void publish(std::vector<DiscoveredService> services) {
        Results results;
        {
            std::lock_guard lock(mutex_);
            results = results_;
        }
        results(std::move(services));
    }
    std::tuple<std::uint16_t, std::string, std::string> advertised;

private:
    std::mutex mutex_;
    Results results_;
};

struct FakeClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1.8e9);
    std::function<Timestamp()> function() const {
        return [s = seconds] { return Timestamp::fromSeconds(s->load()); };
    }
    void advance(double by) { seconds->store(seconds->load() + by); }
};

LocalTransport::Options loopbackOptions(const FakeClock& clock) {
    LocalTransport::Options options;
    options.listenAddress = loopbackV4;
    options.reconnectInterval = std::chrono::milliseconds(50);
    options.clock = clock.function();
    return options;
}

std::optional<SyncEnvelope> next(SyncTestLoop& loop, EnvelopeStream& stream) {
    return loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await stream.next(); });
}

void send(SyncTestLoop& loop, LocalTransport& transport, SyncEnvelope envelope) {
    loop.run([&, e = std::move(envelope)]() mutable { return transport.send(std::move(e)); });
}

// Connects, says nothing, and tells whether the other side closed (within 30 s).
bool closedByTheOtherSide(asio::io_context& io, const asio::ip::tcp::endpoint& at) {
    asio::ip::tcp::socket socket(io);
    socket.connect(at);
    timeval limit{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    asio::error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof;
}

std::size_t countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(prefix, 0) == 0; });
}

}  // namespace

TEST(LocalTransport, APhoneFindsTheComputerSaysHelloAndGetsWhatWaitedThenTheAdvert) {
    SyncTestLoop loop;
    FakeClock clock;
    auto macDiscovery = std::make_shared<FakeDiscovery>();
    auto phoneDiscovery = std::make_shared<FakeDiscovery>();
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                    loopbackOptions(clock), macDiscovery);
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), phoneDiscovery);
    auto macStream = mac->subscribe("");
    auto phoneStream = phone->subscribe("");
    mac->start();
    phone->start();
    const auto port = mac->port().value();
    EXPECT_EQ(std::get<0>(macDiscovery->advertised), port);
    EXPECT_EQ(std::get<1>(macDiscovery->advertised), macID);

    // Waiting for the phone: one too old by the time it comes, one not, two states of which the newer stays.
    send(loop, *mac, numberedEnvelope(macID, 1, Kind::result, phoneID));
    clock.advance(120);
    send(loop, *mac, numberedEnvelope(macID, 2, Kind::state, phoneID));
    send(loop, *mac, numberedEnvelope(macID, 3, Kind::state, phoneID));
    clock.advance(119);
    send(loop, *mac, numberedEnvelope(macID, 4, Kind::result, phoneID));
    send(loop, *mac, numberedEnvelope(macID, 5));  // to every peer: with none, it goes nowhere

    asio::ip::tcp::endpoint at{loopbackV4, port};
    phoneDiscovery->publish({
        {macID, "Studio\x1b[31m\u202e", at},
        {macID, "Studio\x1b[31m\u202e", at},  // the same computer on a second interface
        {std::nullopt, "no id", at},
        {phoneID, "itself", at},
    });

    auto first = next(loop, phoneStream);
    auto second = next(loop, phoneStream);
    ASSERT_TRUE(first && second);
    auto third = next(loop, phoneStream);
    ASSERT_TRUE(third);
    // 1 waited 120 s and is dropped, 2 was replaced by the newer state 3, 4 waited 119 s.
    EXPECT_EQ(envelopeNumber(*first), 3);
    EXPECT_EQ(envelopeNumber(*second), 4);
    EXPECT_EQ(third->kind, Kind::advert);
    EXPECT_EQ(third->to, phoneID);
    EXPECT_EQ(decodeMacAdvert(std::string(third->body.begin(), third->body.end())).name, "Studio");
    auto hello = next(loop, macStream);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->kind == Kind::advert && hello->body.empty() && hello->from == phoneID);

    // From now on both ways go straight through.
    send(loop, *phone, numberedEnvelope(phoneID, 6, Kind::command, macID));
    send(loop, *mac, numberedEnvelope(macID, 7, Kind::result, phoneID));
    EXPECT_EQ(envelopeNumber(*next(loop, macStream)), 6);
    EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), 7);

    auto phoneLines = phone->diagnostics();
    EXPECT_EQ(countLines(phoneLines, "connecting to Studio[31m"), 1u) << phoneLines.front();
    EXPECT_EQ(countLines(phoneLines, "connecting to"), 1u);
    auto macLines = mac->diagnostics();
    EXPECT_EQ(countLines(macLines, "hello from 11111111"), 1u);
    EXPECT_EQ(countLines(macLines, "connecting to"), 0u);

    phone->stop();
    mac->stop();
    EXPECT_FALSE(next(loop, macStream));  // stop finishes the subscribers
}

TEST(LocalTransport, APhoneRedialsAComputerWhoseListenerRestarted) {
    SyncTestLoop loop;
    FakeClock clock;
    auto firstMac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                         loopbackOptions(clock), nullptr);
    firstMac->start();
    const auto port = firstMac->port().value();
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", port);
    ASSERT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    firstMac->stop();

    auto options = loopbackOptions(clock);
    options.listenPort = port;
    auto secondMac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio again"), options,
                                          nullptr);
    auto macStream = secondMac->subscribe("");
    // The first listener's socket closes on its strand, shortly after stop.
    ASSERT_TRUE(eventually([&] {
        try {
            secondMac->start();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }));
    auto hello = next(loop, macStream);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->from, phoneID);
    auto advert = next(loop, phoneStream);
    EXPECT_EQ(decodeMacAdvert(std::string(advert->body.begin(), advert->body.end())).name, "Studio again");
    EXPECT_GE(countLines(phone->diagnostics(), "reconnecting to direct:127.0.0.1:" + std::to_string(port)), 1u);
    phone->stop();
    secondMac->stop();
}

TEST(LocalTransport, StrangersCannotHoldMoreThanTheInboundCapNorStaySilent) {
    SyncTestLoop loop;
    FakeClock clock;
    auto options = loopbackOptions(clock);
    options.unregisteredTimeout = std::chrono::hours(1);
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    mac->start();
    asio::io_context io;
    asio::ip::tcp::endpoint at{loopbackV4, mac->port().value()};
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> strangers;
    for (std::size_t i = 0; i < options.maxInbound; ++i) {
        strangers.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        strangers.back()->connect(at);
    }
    ASSERT_TRUE(eventually([&] { return mac->inboundCount() == options.maxInbound; }));
    EXPECT_TRUE(closedByTheOtherSide(io, at));
    EXPECT_EQ(mac->inboundCount(), options.maxInbound);
    EXPECT_GE(countLines(mac->diagnostics(), "peer: refused, 64 inbound connections are open"), 1u);
    mac->stop();

    // A connection that never says anything is closed after the time-out.
    options.unregisteredTimeout = std::chrono::milliseconds(200);
    auto strict = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"), options, nullptr);
    strict->start();
    EXPECT_TRUE(closedByTheOtherSide(io, {loopbackV4, strict->port().value()}));
    EXPECT_EQ(countLines(strict->diagnostics(), "peer: closed, nothing arrived within 200 ms"), 1u);
    strict->stop();
}

TEST(LocalTransport, TheOutboxKeepsTheNewestTwentyAndTheLogTheLastSixtyLines) {
    SyncTestLoop loop;
    FakeClock clock;
    auto mac = LocalTransport::make(loop.executor(), macID, LocalTransport::Role::mac("Studio"),
                                    loopbackOptions(clock), nullptr);
    for (int i = 1; i <= 25; ++i) send(loop, *mac, numberedEnvelope(macID, i, Kind::result, phoneID));
    mac->start();
    auto phone = LocalTransport::make(loop.executor(), phoneID, LocalTransport::Role::phone(),
                                      loopbackOptions(clock), nullptr);
    auto phoneStream = phone->subscribe("");
    phone->connect("127.0.0.1", mac->port().value());
    for (int i = 6; i <= 25; ++i) EXPECT_EQ(envelopeNumber(*next(loop, phoneStream)), i);
    EXPECT_EQ(next(loop, phoneStream)->kind, Kind::advert);
    phone->stop();
    mac->stop();

    for (int i = 1; i <= 61; ++i) mac->note("line " + std::to_string(i));
    auto lines = mac->diagnostics();
    ASSERT_EQ(lines.size(), LocalTransport::logLimit);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 61");
}
