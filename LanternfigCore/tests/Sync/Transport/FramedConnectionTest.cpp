/*
 * Runs FramedConnection over real loopback sockets, checking framing, limits, closing and
 * timeouts. A Recorder owns the connections it dials or accepts; their callbacks run on its strand
 * and write into records under a mutex, while the test's thread polls copies of those records with
 * `eventually`. A RawPeer takes the other end where a test needs broken, partial or unread bytes.
 * A test usually connects first, then looks up the accepted connection by its peer's endpoint, and
 * only then reads its record. Checks that something did not happen come after an event that shows
 * the server had the chance to act.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Transport/FramedConnection.h"
#include "testing/OwnConnections.h"
#include "testing/SyncEnvelopeSamples.h"
#include "Sync/Transport/SyncFraming.h"
#include "testing/SyncTestLoop.h"

using namespace lanternfig;
using lanternfig::testing::eventually;
using lanternfig::testing::numberedEnvelope;
using lanternfig::testing::envelopeNumber;
using lanternfig::testing::SyncTestLoop;

namespace {

const asio::ip::address loopbackAddress = asio::ip::make_address("127.0.0.1");

// What happened on one connection, seen from its owner.
struct Record {
    // Filled by a raw recorder; one that isn't raw fills `envelopes` instead.
    std::vector<std::string> frames;
    std::vector<SyncEnvelope> envelopes;
    std::vector<std::string> lines;
    // A count and not a flag, so that a second onClosed for the same connection shows up.
    int closedCount = 0;
    // Once false it stays false: a later onReady can't hide a frame that came too early.
    bool readyBeforeFirstFrame = true;
    bool ready = false;
    // Stays a default endpoint for a dialled connection, which is how acceptedWhere tells the two
    // kinds apart.
    asio::ip::tcp::endpoint peer;  // the other end of an accepted connection
};

// An owner of framed connections: a listener on a loopback port that keeps
// every accepted connection and records what its callbacks see. A Lanternfig
// running on the machine connects to the listener too: a test finds its own
// connections by their peer, never by their order.
class Recorder {
public:
    Recorder(SyncTestLoop& loop, bool raw, FramedConnection::Liveness liveness = {})
        : loop_(loop), strand_(loop.strand()), raw_(raw), liveness_(liveness), acceptor_(strand_) {
        acceptor_.open(asio::ip::tcp::v4());
        // Port 0 lets the system pick a free port, which endpoint() then reports to the tests.
        acceptor_.bind({loopbackAddress, 0});
        acceptor_.listen();
        accept();
    }
    ~Recorder() {
        // Closed on the strand because the accept handler uses the acceptor there, and an acceptor
        // must not be used from two threads at once.
        asio::post(strand_, [this] { acceptor_.close(); });
        for (auto& connection : connections()) connection->close();
        // The callbacks and the accept handler hold a bare `this`, so the destructor waits for a
        // close on each record and for the accept handler's last run before the members go away.
        eventually([&] { return allClosed(); });
        eventually([&] { return acceptorDone_.load(); });
    }

    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

    FramedConnection::Callbacks callbacks() {
        FramedConnection::Callbacks callbacks;
        callbacks.onReady = [this](const FramedConnection::Pointer& c) { with(c, [](Record& r) { r.ready = true; }); };
        callbacks.onClosed = [this](const FramedConnection::Pointer& c) { with(c, [](Record& r) { ++r.closedCount; }); };
        // Sets one of the two receivers: raw recorders see the body of a frame as bytes, the
        // others the decoded envelope.
        if (raw_) {
            callbacks.onFrame = [this](std::string_view body, const FramedConnection::Pointer& c) {
                with(c, [&](Record& r) {
                    r.readyBeforeFirstFrame = r.readyBeforeFirstFrame && r.ready;
                    // Builds a string from the view, since the record is read later from another
                    // thread and a view owns nothing.
                    r.frames.emplace_back(body);
                });
            };
        } else {
            callbacks.onEnvelope = [this](SyncEnvelope envelope, const FramedConnection::Pointer& c) {
                with(c, [&](Record& r) {
                    r.readyBeforeFirstFrame = r.readyBeforeFirstFrame && r.ready;
                    r.envelopes.push_back(std::move(envelope));
                });
            };
        }
        return callbacks;
    }

    // A connection dialled from this owner's strand.
    FramedConnection::Pointer dial(asio::ip::tcp::endpoint peer,
                                   std::chrono::milliseconds timeout = FramedConnection::defaultConnectTimeout) {
        // Takes no `liveness_`: those settings are passed only to connections this owner accepts.
        auto connection = FramedConnection::dialling(strand_, peer, callbacks(), timeout);
        adopt(connection);
        return connection;
    }

    std::vector<FramedConnection::Pointer> connections() {
        // Returns a copy, so a caller can walk the list without holding the mutex that the
        // callbacks need.
        std::lock_guard lock(mutex_);
        return order_;
    }
    Record record(const FramedConnection::Pointer& connection) {
        std::lock_guard lock(mutex_);
        // Gives a snapshot, so two calls in a row can show different states. Ask only about this
        // owner's connections: for an unknown pointer operator[] adds an empty record, which
        // allClosed would then count as open.
        return records_[connection.get()];
    }
    // The accepted connection whose other end is `peer`, once accepted.
    FramedConnection::Pointer acceptedFrom(const asio::ip::tcp::endpoint& peer) {
        return acceptedWhere([&](const Record& record) { return record.peer == peer; });
    }
    // The accepted connection that one of this process's connections dialled.
    FramedConnection::Pointer acceptedFromThisProcess() {
        return acceptedWhere([](const Record& record) { return lanternfig::testing::isSocketOfThisProcess(record.peer); });
    }
    // Dialled and accepted connections both count; with no records at all the answer is true.
    bool allClosed() {
        std::lock_guard lock(mutex_);
        for (auto& [_, record] : records_) {
            if (record.closedCount == 0) return false;
        }
        return true;
    }

private:
    template <typename Match>
    FramedConnection::Pointer acceptedWhere(Match match) {
        // Stays null if no match turns up in time, which is why the tests assert the result before
        // using it. If several connections match, the last one adopted is returned.
        FramedConnection::Pointer found;
        eventually([&] {
            std::lock_guard lock(mutex_);
            for (const auto& connection : order_) {
                const Record& record = records_[connection.get()];
                // Passes over connections without a known peer. Dialled ones are among them, so a
                // recorder that does both can't return its own outgoing end.
                if (record.peer != asio::ip::tcp::endpoint() && match(record)) found = connection;
            }
            return found != nullptr;
        });
        return found;
    }

    template <typename Change>
    void with(const FramedConnection::Pointer& connection, Change change) {
        // Each recorded callback thereby also checks that the connection calls its owner on the
        // owner's strand. The lock is still needed because the test's thread reads the records
        // from outside it.
        EXPECT_TRUE(strand_.running_in_this_thread());
        std::lock_guard lock(mutex_);
        change(records_[connection.get()]);
    }

    void adopt(const FramedConnection::Pointer& connection, asio::ip::tcp::endpoint peer = {}) {
        {
            // The record and its peer are stored before start, so that the first callback finds
            // them in place. The lock ends with this block: std::mutex isn't recursive, and a
            // state line reported from within start would otherwise lock it twice on one thread.
            std::lock_guard lock(mutex_);
            order_.push_back(connection);
            records_[connection.get()].peer = peer;
        }
        // Captures the raw pointer as the map key; a shared one would have the connection's own
        // handler keep the connection alive.
        connection->setOnState([this, raw = connection.get()](const std::string& line) {
            std::lock_guard lock(mutex_);
            records_[raw].lines.push_back(line);
        });
        connection->start();
    }

    void accept() {
        acceptor_.async_accept([this](asio::error_code error, asio::ip::tcp::socket socket) {
            if (error) {
                // Any error ends the accepting, including the one from the destructor's close.
                // This has to be the handler's last use of `this`, as the destructor may be
                // waiting for it.
                acceptorDone_ = true;
                return;
            }
            asio::error_code ignored;
            // Read before the socket is moved away. If the peer has already gone and the call
            // fails, the endpoint stays at its default and acceptedFrom won't find this
            // connection.
            const auto peer = socket.remote_endpoint(ignored);
            adopt(FramedConnection::accepted(strand_, std::move(socket), callbacks(), liveness_), peer);
            // An async_accept takes one connection only, so it is started again after each.
            accept();
        });
    }

    SyncTestLoop& loop_;
    // Must be declared before `acceptor_`, which is constructed from it.
    FramedConnection::Strand strand_;
    bool raw_;
    FramedConnection::Liveness liveness_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> acceptorDone_{false};
    std::mutex mutex_;
    // Entries are never removed, so a connection lives as long as its recorder and its address
    // stays a unique key in `records_`.
    std::vector<FramedConnection::Pointer> order_;
    std::map<FramedConnection*, Record> records_;
};

// A plain blocking peer on the test's thread, for bytes no framed connection would send.
class RawPeer {
public:
    // `receiveBuffer`: the kernel's buffer for what arrives, when not its default.
    explicit RawPeer(asio::ip::tcp::endpoint server, int receiveBuffer = 0) : socket_(io_) {
        socket_.open(server.protocol());
        // Set before connecting, because TCP settles the scale of its receive window during the
        // handshake.
        if (receiveBuffer > 0) socket_.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket_.connect(server);
        timeval limit{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    // Its own end: the peer its server's accepted connection names.
    asio::ip::tcp::endpoint endpoint() const { return socket_.local_endpoint(); }
    void write(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void writeFrame(const std::string& body) {
        write(header(body.size()) + body);
    }
    // Writes the length as four bytes, highest first: 300 becomes 0, 0, 1, 44. It takes the length
    // apart from any body, so a test can announce more than it sends.
    static std::string header(std::size_t length) {
        const auto n = static_cast<std::uint32_t>(length);
        return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    }
    // Bytes until the other side closes (or 30 s pass).
    std::string readToEnd() {
        std::string bytes;
        char chunk[4096];
        for (;;) {
            asio::error_code error;
            auto n = socket_.read_some(asio::buffer(chunk), error);
            // Any read error counts as the end, a reset as well as an orderly close, and what came
            // before it is returned.
            if (error) return bytes;
            bytes.append(chunk, n);
        }
    }
    // Exactly `count` bytes, or fewer when the other side closed first.
    std::size_t readSome(std::size_t count) {
        std::vector<char> bytes(count);
        asio::error_code error;
        // Keeps reading until the buffer is full, so a result below `count` means the connection
        // ended or failed on the way.
        return asio::read(socket_, asio::buffer(bytes), error);
    }
    void close() { socket_.close(); }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
};

}  // namespace

TEST(FramedConnection, FrameLengthsAtTheLimitsAndTheListenerServesOnAfterARefusal) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/true);
    struct Case {
        std::size_t announced;
        std::size_t sent;
        bool delivered;
    };
    // The last case sends a header and no body, so the refusal has to come from the announced
    // length alone. The empty frame comes first, so the cases after it also show that the listener
    // still accepts.
    const Case cases[] = {
        {0, 0, false},
        {1, 1, true},
        {SyncFraming::maxBodyBytes, SyncFraming::maxBodyBytes, true},
        {SyncFraming::maxBodyBytes + 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("announced " + std::to_string(c.announced));
        RawPeer peer(server.endpoint());
        std::string body(c.sent, 'x');
        peer.write(RawPeer::header(c.announced) + body);
        auto accepted = server.acceptedFrom(peer.endpoint());
        ASSERT_TRUE(accepted);
        if (c.delivered) {
            // A new connection per case means one frame is the whole expected record.
            ASSERT_TRUE(eventually([&] { return server.record(accepted).frames.size() == 1; }));
            EXPECT_EQ(server.record(accepted).frames[0], body);
            EXPECT_EQ(server.record(accepted).closedCount, 0);
        } else {
            // Closed without a word to the peer.
            EXPECT_EQ(peer.readToEnd(), "");
            ASSERT_TRUE(eventually([&] { return server.record(accepted).closedCount == 1; }));
            EXPECT_TRUE(server.record(accepted).frames.empty());
        }
    }
}

TEST(FramedConnection, OversizedOrEmptyBodiesAreNotSentAndTheConnectionStaysUsable) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/true);
    Recorder client(loop, /*raw=*/true);
    auto connection = client.dial(server.endpoint());
    EXPECT_FALSE(connection->sendFrame(std::string(SyncFraming::maxBodyBytes + 1, 'y')));
    EXPECT_FALSE(connection->sendFrame(""));
    SyncEnvelope huge = numberedEnvelope("a", 1);
    // Base64 writes 4 characters for 3 bytes, so a body of maxBodyBytes grows by a third before
    // the rest of the envelope is added.
    huge.body.assign(SyncFraming::maxBodyBytes, 'z');  // its Base64 text is far beyond the limit
    EXPECT_FALSE(connection->send(huge));
    EXPECT_TRUE(connection->sendFrame(std::string(SyncFraming::maxBodyBytes, 'w')));
    EXPECT_TRUE(connection->sendFrame("after"));
    auto accepted = server.acceptedFromThisProcess();
    ASSERT_TRUE(accepted);
    // Exactly two frames, the largest allowed and the short one: the three refused sends put
    // nothing on the wire that the server took for a frame.
    ASSERT_TRUE(eventually([&] { return server.record(accepted).frames.size() == 2; }));
    EXPECT_EQ(server.record(accepted).frames[0].size(), SyncFraming::maxBodyBytes);
    EXPECT_EQ(server.record(accepted).frames[1], "after");
    EXPECT_EQ(client.record(connection).closedCount, 0);
    EXPECT_EQ(client.record(connection).lines, std::vector<std::string>{"connection ready"});
}

TEST(FramedConnection, HalfAFrameThenSilenceHoldsOnlyThatConnection) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/true);
    RawPeer stalled(server.endpoint());
    // Announces 10 bytes and sends 5, which leaves the server in the middle of a body.
    stalled.write(RawPeer::header(10) + "12345");
    auto toStalled = server.acceptedFrom(stalled.endpoint());
    ASSERT_TRUE(toStalled);

    RawPeer other(server.endpoint());
    other.writeFrame("whole");
    auto toOther = server.acceptedFrom(other.endpoint());
    ASSERT_TRUE(toOther);
    // Waiting for the second peer's frame first gives the two checks below their meaning: the
    // server was at work and still neither delivered nor closed the stalled connection.
    ASSERT_TRUE(eventually([&] { return server.record(toOther).frames.size() == 1; }));
    EXPECT_TRUE(server.record(toStalled).frames.empty());
    EXPECT_EQ(server.record(toStalled).closedCount, 0);

    // The rest of the frame, however late, completes it.
    stalled.write("67890");
    ASSERT_TRUE(eventually([&] { return server.record(toStalled).frames.size() == 1; }));
    EXPECT_EQ(server.record(toStalled).frames[0], "1234567890");

    // The owner's close ends it at once: the peer sees the end, onClosed runs once.
    stalled.write(RawPeer::header(10) + "12");
    // Closed twice on purpose; the record must still count a single onClosed.
    toStalled->close();
    toStalled->close();
    EXPECT_EQ(stalled.readToEnd(), "");
    ASSERT_TRUE(eventually([&] { return server.record(toStalled).closedCount == 1; }));
    // The 2 bytes of the second announced frame must not be delivered as a short frame when the
    // connection closes.
    EXPECT_EQ(server.record(toStalled).frames.size(), 1u);
}

TEST(FramedConnection, APeerClosingMidFrameClosesTheConnectionOnce) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/true);
    asio::ip::tcp::endpoint from;
    {
        RawPeer peer(server.endpoint());
        // Taken while the socket is open, since the lookup below happens after the peer has been
        // closed and destroyed.
        from = peer.endpoint();
        // A complete frame, then half of the next: the first is still delivered.
        peer.write(RawPeer::header(3) + "one" + RawPeer::header(8) + "half");
    }
    auto accepted = server.acceptedFrom(from);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(eventually([&] { return server.record(accepted).closedCount == 1; }));
    EXPECT_EQ(server.record(accepted).frames, std::vector<std::string>{"one"});
    EXPECT_TRUE(server.record(accepted).readyBeforeFirstFrame);
}

TEST(FramedConnection, AFrameThatIsNotAnEnvelopeClosesWithoutAReply) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/false);
    RawPeer peer(server.endpoint());
    peer.writeFrame(encodeSyncEnvelope(numberedEnvelope("a", 7)));
    // Well-formed JSON, but not an envelope: the connection has to close on the content although
    // the framing is right.
    peer.writeFrame(R"({"kind":"advert"})");
    auto accepted = server.acceptedFrom(peer.endpoint());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(peer.readToEnd(), "");
    ASSERT_TRUE(eventually([&] { return server.record(accepted).closedCount == 1; }));
    // The valid envelope sent before the bad frame still reaches the owner, and nothing follows
    // it.
    ASSERT_EQ(server.record(accepted).envelopes.size(), 1u);
    EXPECT_EQ(envelopeNumber(server.record(accepted).envelopes[0]), 7);
}

TEST(FramedConnectionConcurrency, ThousandEnvelopesEachWayArriveWholeAndInOrder) {
    SyncTestLoop loop(4);
    Recorder server(loop, /*raw=*/false);
    Recorder client(loop, /*raw=*/false);
    auto dialled = client.dial(server.endpoint());
    auto accepted = server.acceptedFromThisProcess();
    ASSERT_TRUE(accepted);
    constexpr int count = 1000;
    // Both directions send at once, from threads that aren't the connections' strands. A failed
    // ASSERT in these lambdas ends only its own thread's loop; the test goes on to the joins.
    std::thread fromClient([&] {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(dialled->send(numberedEnvelope("client", i)));
    });
    std::thread fromServer([&] {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(accepted->send(numberedEnvelope("server", i)));
    });
    fromClient.join();
    fromServer.join();
    ASSERT_TRUE(eventually([&] {
        return server.record(accepted).envelopes.size() == count && client.record(dialled).envelopes.size() == count;
    }));
    // Copies each record once, after everything has arrived. Index i must hold number i, which
    // rules out gaps, repeats and swaps, and the sender's name shows that the two directions
    // weren't mixed.
    for (auto [record, sender] : {std::pair{server.record(accepted), "client"}, {client.record(dialled), "server"}}) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(envelopeNumber(record.envelopes[i]), i);
            ASSERT_EQ(record.envelopes[i].from, sender);
        }
        EXPECT_EQ(record.closedCount, 0);
    }
}

TEST(FramedConnection, APeerThatStopsReadingIsClosedAtTheQueueBoundAndOthersKeepFlowing) {
    SyncTestLoop loop;
    Recorder server(loop, /*raw=*/true);
    RawPeer sleeper(server.endpoint());  // never reads
    RawPeer reader(server.endpoint());
    auto toSleeper = server.acceptedFrom(sleeper.endpoint());
    auto toReader = server.acceptedFrom(reader.endpoint());
    ASSERT_TRUE(toSleeper && toReader);
    const std::string chunk(512 * 1024, 'q');
    int accepted = 0;
    // The 200 rounds, 100 MiB in all, only keep the loop finite; the refusal at the queue bound is
    // expected well before that, as the check on `accepted` confirms.
    for (int i = 0; i < 200 && toSleeper->sendFrame(chunk); ++i) {
        ++accepted;
        EXPECT_LE(toSleeper->queuedBytes(), FramedConnection::maxQueuedBytes);
    }
    EXPECT_LT(accepted, 200);
    ASSERT_TRUE(eventually([&] { return server.record(toSleeper).closedCount == 1; }));
    ASSERT_FALSE(server.record(toSleeper).lines.empty());
    // rfind from position 0 compares only the start of the line, so further details may follow
    // this text.
    EXPECT_EQ(server.record(toSleeper).lines.back().rfind("connection closed: the peer is not reading", 0), 0u);

    EXPECT_TRUE(toReader->sendFrame("still here"));
    // The server must still notice this peer's close, which shows that the other connection is
    // being served after the sleeper's was dropped.
    reader.close();
    ASSERT_TRUE(eventually([&] { return server.record(toReader).closedCount == 1; }));
}

TEST(FramedConnection, AWriteThatMakesNoProgressForTheStallTimeClosesButASlowReaderKeepsItsConnection) {
    // A phone suspended with its connection open takes nothing, and nothing
    // else would ever close it; one on a slow link takes a little at a time.
    FramedConnection::Liveness liveness;
    // Ten times the slow reader's pause of 100 ms, so its steady small reads count as progress
    // while a peer that takes nothing runs into the limit.
    liveness.writeStall = std::chrono::milliseconds(1000);
    const std::string body(SyncFraming::maxBodyBytes, 'w');
    constexpr int frames = 12;  // far more than the kernel's buffers hold
    struct Case {
        const char* peer;
        bool reads;
    };
    for (const auto& [peer, reads] : {Case{"never reads", false}, Case{"reads 512 KiB every 100 ms", true}}) {
        SCOPED_TRACE(peer);
        SyncTestLoop loop;
        Recorder server(loop, /*raw=*/true, liveness);
        // A small receive buffer leaves little room for unread bytes on the peer's side, so the
        // server's writes soon depend on what the peer reads.
        RawPeer client(server.endpoint(), 64 * 1024);
        ASSERT_TRUE(eventually([&] { return server.connections().size() == 1; }));
        auto connection = server.connections()[0];
        std::atomic<std::size_t> received{0};
        std::thread reader;
        if (reads) {
            reader = std::thread([&] {
                // Counts the headers as well as the bodies, since the reader takes raw bytes off
                // the socket.
                const std::size_t total = frames * (SyncFraming::headerBytes + body.size());
                while (received < total) {
                    const std::size_t got = client.readSome(std::min<std::size_t>(512 * 1024, total - received));
                    // Nothing read means the connection has ended; leaving here keeps the thread
                    // from spinning, and the total checked below then comes out short.
                    if (got == 0) return;
                    received += got;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        for (int i = 0; i < frames; ++i) {
            // Waiting for room before each frame keeps the queue from reaching its bound, which
            // would close the connection for a different reason than the one tested.
            loop.run([&]() -> asio::awaitable<void> { co_await connection->awaitRoom(); });
            if (!connection->sendFrame(body)) break;
        }
        if (reads) {
            reader.join();
            EXPECT_EQ(received.load(), frames * (SyncFraming::headerBytes + body.size()));
            EXPECT_EQ(server.record(connection).closedCount, 0);
        } else {
            ASSERT_TRUE(eventually([&] { return server.record(connection).closedCount == 1; }));
            ASSERT_FALSE(server.record(connection).lines.empty());
            // Only the exact text, with the configured 1000 ms, tells this close from one at the
            // queue bound.
            EXPECT_EQ(server.record(connection).lines.back(), "connection closed: nothing could be written for 1000 ms");
        }
    }
}

TEST(FramedConnection, DiallingFailsOnARefusedPortAndOnAConnectTimeOut) {
    SyncTestLoop loop;
    Recorder client(loop, /*raw=*/true);
    asio::io_context io;
    {
        // A port nobody listens on: bound, not listening.
        asio::ip::tcp::acceptor closedPort(io);
        closedPort.open(asio::ip::tcp::v4());
        // Binding without listening keeps the port from being given to another program during the
        // test, while connecting to it is still refused.
        closedPort.bind({loopbackAddress, 0});
        auto connection = client.dial(closedPort.local_endpoint());
        ASSERT_TRUE(eventually([&] { return client.record(connection).closedCount == 1; }));
        auto lines = client.record(connection).lines;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("connection failed: connect to 127.0.0.1 port", 0), 0u) << lines[0];
    }
    {
        // A listener whose accept queue is full never completes the handshake.
        asio::ip::tcp::acceptor full(io);
        full.open(asio::ip::tcp::v4());
        full.bind({loopbackAddress, 0});
        // How many connections fit into even the smallest queue depends on the system, so the loop
        // below fills it by trying instead of assuming a number.
        full.listen(0);
        std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
        FramedConnection::Pointer connection;
        // Nobody accepts here, so a dial that gets through takes up a place in the queue. The
        // first that closes without becoming ready is the one to examine, and `connection` still
        // names it after the break.
        for (int attempt = 0; attempt < 8; ++attempt) {
            connection = client.dial(full.local_endpoint(), std::chrono::milliseconds(300));
            // Either outcome ends the wait, so an attempt that gets through doesn't have to sit
            // out the timeout.
            ASSERT_TRUE(eventually([&] {
                auto record = client.record(connection);
                return record.ready || record.closedCount == 1;
            }));
            if (!client.record(connection).ready) break;
            connection->close();
        }
        auto lines = client.record(connection).lines;
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("timed out after 300 ms"), std::string::npos) << lines.back();
        // A dial that never became ready still reports onClosed, and just once.
        EXPECT_EQ(client.record(connection).closedCount, 1);
    }
}
