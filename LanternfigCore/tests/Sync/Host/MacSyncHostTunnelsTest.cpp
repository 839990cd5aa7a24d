// Tunnel grants on the computer: a scripted phone asks for a tunnel to a real
// HTTP server, and the host grants, refuses and ends sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "HostBench.h"
#include "testing/LoopbackServer.h"
#include "testing/OffsetPattern.h"
#include "testing/PythonHttpServer.h"
#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;

namespace {

struct TunnelBench {
    explicit TunnelBench(double lifetime = MacSyncHost::defaultTunnelLifetime,
                         HostBench::Carrier carrier = HostBench::Carrier::hub)
        : bench(carrier, nullptr, "Workbench", lifetime) {
        bench.start();
        phone = bench.phone("Ada's phone");
        bench.trustPhone(*phone);
    }

    Server sharedServer(std::uint16_t port, Scheme scheme = Scheme::http) {
        Server server = makeServer(makeEndpoint(port, scheme), makeProcess(500 + port % 1000, "python3"));
        bench.share(port);
        return server;
    }

    // Asks for a tunnel and waits for the answer.
    TunnelReply ask(ScriptedPhone& who, const TunnelRequest& request) {
        who.sendTunnelRequest(request);
        return who.tunnelReply();
    }
    TunnelReply ask(const std::string& serverID) { return ask(*phone, phone->tunnelRequest(serverID)); }

    std::vector<TunnelService::SessionInfo> active() {
        return bench.run([&] { return bench.host->activeTunnels(); });
    }

    HostBench bench;
    std::unique_ptr<ScriptedPhone> phone;
};

MacHostEvent closedEvent(const std::string& phoneID, std::uint16_t port) {
    return MacHostEvent{MacHostEvent::TunnelClosed{phoneID, port}};
}

// The phone's session frames until stream 0 closes.
bool sessionEndsAtThePhone(ScriptedPhone& phone, const Uuid& session) {
    for (;;) {
        TunnelFrame frame = phone.frame();
        if (frame.session == session && frame.stream == 0 && frame.op == TunnelFrame::Op::close) return true;
    }
}

// The phone's end of one session as a phone built from the wire's own
// description sees it: it sends open, data and close frames numbered from 0
// on each stream, and takes only frames whose op byte is 1, 2 or 3 and whose
// numbers follow on without a gap; anything else fails the test.
class WirePhone {
public:
    WirePhone(ScriptedPhone& phone, Uuid session) : phone_(phone), session_(session) {}

    void send(std::uint32_t stream, TunnelFrame::Op op, Bytes payload = {}) {
        phone_.sendFrame(TunnelFrame{session_, stream, next_[stream]++, op, std::move(payload)});
    }
    // The session's next frame from the computer; frames of other sessions
    // are passed over. Throws when none comes within a minute.
    TunnelFrame receive() {
        for (;;) {
            SyncEnvelope envelope = phone_.receive(Kind::tunnelData, std::chrono::seconds(60));
            auto plain = SealedChannel::open(envelope.body, phone_.pairKey->view(), SealedChannel::aad(envelope));
            if (!plain || plain->empty()) throw std::runtime_error("a tunnel frame did not open");
            const std::uint8_t op = plain->front();
            if (op < 1 || op > 3) throw std::runtime_error("a frame with op " + std::to_string(op));
            auto frame = TunnelFrame::decode(*plain);
            if (!frame) throw std::runtime_error("not a tunnel frame");
            if (frame->session != session_) continue;
            if (frame->stream != 0) {
                const std::uint64_t expected = expected_[frame->stream]++;
                if (frame->seq != expected) {
                    throw std::runtime_error("stream " + std::to_string(frame->stream) + ": frame " +
                                             std::to_string(frame->seq) + " where " + std::to_string(expected) +
                                             " was due");
                }
            }
            return std::move(*frame);
        }
    }

private:
    ScriptedPhone& phone_;
    Uuid session_;
    std::map<std::uint32_t, std::uint64_t> next_;
    std::map<std::uint32_t, std::uint64_t> expected_;
};

}  // namespace

TEST(MacSyncHostTunnels, AGrantCarriesAnHttpExchangeWithARealServer) {
    PythonHttpServer http;
    ASSERT_NE(http.port, 0);
    TunnelBench t;
    Server server = t.sharedServer(http.port);
    server.provider = makeProvider("Python http.server");
    t.bench.publish({server}, true);
    t.phone->snapshot();

    const Timestamp askedAt = t.bench.clock.now();
    TunnelRequest request = t.phone->tunnelRequest(server.id);
    TunnelReply reply = t.ask(*t.phone, request);
    ASSERT_TRUE(reply.granted) << reply.reason.value_or("");
    EXPECT_EQ(reply.session, request.id);
    EXPECT_EQ(reply.port, http.port);
    EXPECT_EQ(reply.expiresAt, askedAt + 1800);
    EXPECT_EQ(t.bench.nextEvent(),
              (MacHostEvent{MacHostEvent::TunnelOpened{"Ada's phone", "Python http.server", http.port}}));
    auto active = t.active();
    ASSERT_EQ(active.size(), 1u);
    const Uuid session = *Uuid::parse(request.id);
    EXPECT_EQ(active[0], (TunnelService::SessionInfo{session, t.phone->id(), server.id, http.port, askedAt + 1800}));

    const std::string get = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    t.phone->sendFrame(TunnelFrame{session, 1, 0, TunnelFrame::Op::open, {}});
    t.phone->sendFrame(TunnelFrame{session, 1, 1, TunnelFrame::Op::data, Bytes(get.begin(), get.end())});
    std::string answer;
    for (;;) {
        TunnelFrame frame = t.phone->frame();
        ASSERT_EQ(frame.session, session);
        if (frame.stream != 1) continue;
        if (frame.op == TunnelFrame::Op::close) break;
        answer.append(frame.payload.begin(), frame.payload.end());
    }
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer.substr(0, 200);
    auto stats = t.bench.run([&] { return t.bench.host->tunnelStats(session); });
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->connections, 1);
    EXPECT_EQ(stats->bytesToServer, static_cast<std::int64_t>(get.size()));
    EXPECT_EQ(stats->bytesFromServer, static_cast<std::int64_t>(answer.size()));
}

TEST(MacSyncHostTunnels, APhoneSpeakingOnlyOpenDataAndCloseDownloadsAndUploadsWholeFiles) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The same faults show within the first mebibytes; the sanitizers make each one slow.
    constexpr std::uint64_t download = 24 << 20, upload = 4 << 20;
#else
    constexpr std::uint64_t download = 200 << 20, upload = 20 << 20;
#endif
    TemporaryFolder folder;
    {
        std::ofstream file(folder.path() / "big.bin", std::ios::binary);
        for (std::uint64_t at = 0; at < download; at += 1 << 20) {
            const auto piece = OffsetPattern::bytes(at, 1 << 20);
            file.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        }
    }
    PythonHttpServer http(folder.path().string());
    ASSERT_NE(http.port, 0);
    LoopbackServer sink(LoopbackServer::Mode::digest);
    // Over TCP on loopback: the phone reads its link at its own pace, and the
    // computer reads the server only as fast as that link takes the frames.
    TunnelBench t(MacSyncHost::defaultTunnelLifetime, HostBench::Carrier::loopbackTCP);
    Server web = t.sharedServer(http.port);
    Server drop = t.sharedServer(sink.port());
    t.bench.publish({web, drop}, true);

    // Down: the whole file, byte for byte, from a real HTTP server.
    TunnelRequest toWeb = t.phone->tunnelRequest(web.id);
    ASSERT_TRUE(t.ask(*t.phone, toWeb).granted);
    WirePhone down(*t.phone, *Uuid::parse(toWeb.id));
    const std::string get = "GET /big.bin HTTP/1.0\r\nHost: localhost\r\n\r\n";
    down.send(1, TunnelFrame::Op::open);
    down.send(1, TunnelFrame::Op::data, Bytes(get.begin(), get.end()));
    std::string head;
    bool inBody = false;
    std::uint64_t body = 0;
    std::uint64_t firstWrong = download;
    for (;;) {
        TunnelFrame frame = down.receive();
        ASSERT_EQ(frame.stream, 1u);
        if (frame.op == TunnelFrame::Op::close) break;
        std::size_t at = 0;
        if (!inBody) {
            head.append(frame.payload.begin(), frame.payload.end());
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            at = frame.payload.size() - (head.size() - end - 4);
            head.resize(end);
            inBody = true;
        }
        const std::size_t n = frame.payload.size() - at;
        const std::size_t wrong = OffsetPattern::firstDifference(body, frame.payload.data() + at, n);
        if (firstWrong == download && wrong < n) firstWrong = body + wrong;
        body += n;
    }
    EXPECT_EQ(head.rfind("HTTP/1.0 200", 0), 0u) << head;
    EXPECT_EQ(body, download);
    EXPECT_EQ(firstWrong, download) << "the first byte that differs";

    // Up: to a sink that reads it all, then the phone ends the session; every
    // frame the computer sent until its close is one the phone understands.
    TunnelRequest toSink = t.phone->tunnelRequest(drop.id);
    ASSERT_TRUE(t.ask(*t.phone, toSink).granted);
    WirePhone up(*t.phone, *Uuid::parse(toSink.id));
    up.send(1, TunnelFrame::Op::open);
    std::uint64_t digest = LoopbackServer::digestOf(nullptr, 0);
    for (std::uint64_t at = 0; at < upload; at += TunnelFrame::maxPayload) {
        Bytes piece = OffsetPattern::bytes(at, TunnelFrame::maxPayload);
        digest = LoopbackServer::digestOf(piece.data(), piece.size(), digest);
        up.send(1, TunnelFrame::Op::data, std::move(piece));
    }
    up.send(1, TunnelFrame::Op::close);
    const std::pair<std::uint64_t, std::uint64_t> whole{upload, digest};
    EXPECT_TRUE(eventually([&] {
        const auto ended = sink.digestsOfEnded();
        return std::find(ended.begin(), ended.end(), whole) != ended.end();
    })) << "the sink did not read the whole upload";
    up.send(0, TunnelFrame::Op::close);
    for (;;) {
        TunnelFrame frame = up.receive();
        if (frame.stream == 0 && frame.op == TunnelFrame::Op::close) break;
    }
}

TEST(MacSyncHostTunnels, OnlySharedListedWebServersAreGrantedInTheCheckedOrder) {
    TunnelBench t;
    Server web = t.sharedServer(5001);
    Server onNetwork = makeServer(makeEndpoint(5002, Scheme::http, {"0.0.0.0"}), makeProcess(52, "node"));
    t.bench.share(5002);
    Server plainTCP = t.sharedServer(5003, Scheme::tcp);
    Server unshared = makeServer(5004, 54, "node");
    Server gone = makeServer(makeEndpoint(5005), makeProcess(55), ServerState::disappeared);
    t.bench.share(5005);
    t.bench.publish({web, onNetwork, plainTCP, unshared, gone}, true);

    struct Case {
        const char* name;
        std::function<TunnelRequest()> make;
        std::optional<TunnelDenial> denial;  // nothing: granted
        bool sessionIsTheRequestsID;
    };
    const Timestamp now = t.bench.clock.now();
    auto dated = [&](double issuedIn, double lifetime) {
        auto request = t.phone->tunnelRequest(web.id);
        request.issuedAt = now + issuedIn;
        request.expiresAt = request.issuedAt + lifetime;
        return request;
    };
    const std::vector<Case> cases = {
        {"a shared web server on loopback", [&] { return t.phone->tunnelRequest(web.id); }, std::nullopt, true},
        {"a shared web server that also listens on the network",
         [&] { return t.phone->tunnelRequest(onNetwork.id); }, std::nullopt, true},
        {"a plain TCP server", [&] { return t.phone->tunnelRequest(plainTCP.id); }, TunnelDenial::notWeb, true},
        {"a server not shared", [&] { return t.phone->tunnelRequest(unshared.id); }, TunnelDenial::notShared, true},
        {"a server that disappeared", [&] { return t.phone->tunnelRequest(gone.id); }, TunnelDenial::notListed, true},
        {"another computer",
         [&] {
             auto r = t.phone->tunnelRequest(web.id);
             r.target = std::string(32, 'e');
             return r;
         },
         TunnelDenial::wrongTarget, true},
        {"issued 30 s ahead", [&] { return dated(30, 60); }, std::nullopt, true},
        {"issued 31 s ahead", [&] { return dated(31, 60); }, TunnelDenial::notYetValid, true},
        {"expiring now", [&] { return dated(-60, 60); }, TunnelDenial::expired, true},
        {"living longer than 120 s", [&] { return dated(0, 121); }, TunnelDenial::expired, true},
        {"an id that is no UUID",
         [&] {
             auto r = t.phone->tunnelRequest(web.id);
             r.id = "not-a-uuid";
             return r;
         },
         TunnelDenial::replayed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelRequest request = c.make();
        TunnelReply reply = t.ask(*t.phone, request);
        EXPECT_EQ(reply.granted, !c.denial);
        EXPECT_EQ(reply.session, request.id);
        if (c.denial) {
            EXPECT_EQ(reply.reason, std::string(message(*c.denial)));
            EXPECT_FALSE(reply.port);
        } else {
            t.bench.nextEvent();
            t.bench.run([&] { return t.bench.host->stopSharing(); });
            t.bench.nextEvent();
        }
    }
    // The granted ones all ended with stop sharing; no refusal opened anything.
    EXPECT_TRUE(t.active().empty());
}

TEST(MacSyncHostTunnels, AReplayedIdIsRefusedAndNeverTouchesTheLiveSession) {
    TunnelBench t;
    Server web = t.sharedServer(5001);
    t.bench.publish({web}, true);
    TunnelRequest request = t.phone->tunnelRequest(web.id);
    ASSERT_TRUE(t.ask(*t.phone, request).granted);
    const auto before = t.active();

    // At once, and long after the id left the replay memory (the session
    // still runs), with fresh dates and in lower case.
    for (double later : {0.0, 600.0}) {
        SCOPED_TRACE(later);
        t.bench.clock.advance(later);
        TunnelRequest again = t.phone->tunnelRequest(web.id);
        again.id = request.id;
        for (auto& c : again.id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        TunnelReply reply = t.ask(*t.phone, again);
        EXPECT_FALSE(reply.granted);
        EXPECT_EQ(reply.reason, std::string(message(TunnelDenial::replayed)));
        EXPECT_EQ(reply.session, again.id);
        EXPECT_EQ(t.active(), before);
    }
    // A refused request is spent all the same.
    TunnelRequest refused = t.phone->tunnelRequest(std::string(16, 'f'));
    EXPECT_EQ(t.ask(*t.phone, refused).reason, std::string(message(TunnelDenial::notListed)));
    refused.serverID = web.id;
    EXPECT_EQ(t.ask(*t.phone, refused).reason, std::string(message(TunnelDenial::replayed)));
}

TEST(MacSyncHostTunnels, AtMostThreeSessionsPerPhoneAndEachEndsAtItsLifetime) {
    // Five seconds of real time per session: long enough that none ends
    // while the four are asked for, even on a slow machine.
    TunnelBench t(5);
    Server web = t.sharedServer(5001);
    t.bench.publish({web}, true);
    auto bob = t.bench.phone("Bob's phone");
    t.bench.trustPhone(*bob);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.ask(web.id).granted);
    TunnelReply fourth = t.ask(web.id);
    EXPECT_FALSE(fourth.granted);
    EXPECT_EQ(fourth.reason, std::string(message(TunnelDenial::tooManySessions)));
    EXPECT_TRUE(t.ask(*bob, bob->tunnelRequest(web.id)).granted);

    // All four end by themselves; each phone hears of each of its sessions.
    int opened = 0, closedForAda = 0, closedForBob = 0;
    while (closedForAda + closedForBob < 4) {
        MacHostEvent event = t.bench.nextEvent();
        if (std::holds_alternative<MacHostEvent::TunnelOpened>(event.value)) ++opened;
        if (event == closedEvent(t.phone->id(), 5001)) ++closedForAda;
        if (event == closedEvent(bob->id(), 5001)) ++closedForBob;
    }
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(closedForAda, 3);
    EXPECT_TRUE(t.active().empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.phone->frame().op, TunnelFrame::Op::close);
    EXPECT_TRUE(t.ask(web.id).granted);
}

TEST(MacSyncHostTunnels, SessionsEndWhenSharingStopsOrChangesAndAtRevocation) {
    TunnelBench t;
    Server first = t.sharedServer(5001);
    Server second = t.sharedServer(5002);
    t.bench.publish({first, second}, true);
    t.phone->snapshot();
    TunnelRequest toFirst = t.phone->tunnelRequest(first.id);
    ASSERT_TRUE(t.ask(*t.phone, toFirst).granted);
    ASSERT_TRUE(t.ask(second.id).granted);
    t.bench.nextEvent();
    t.bench.nextEvent();

    // The user stops sharing the first: its session ends, the phone learns
    // the new flags from a snapshot.
    t.bench.unshare(5001);
    t.bench.run([&] { return t.bench.host->reconcileShares(); });
    EXPECT_EQ(t.bench.nextEvent(), closedEvent(t.phone->id(), 5001));
    EXPECT_TRUE(sessionEndsAtThePhone(*t.phone, *Uuid::parse(toFirst.id)));
    SyncSnapshot snapshot = t.phone->snapshot();
    ASSERT_EQ(snapshot.servers.size(), 2u);
    EXPECT_EQ(snapshot.servers[0].shared, false);
    EXPECT_EQ(snapshot.servers[1].shared, true);
    ASSERT_EQ(t.active().size(), 1u);

    // Revoking the phone ends the rest and tells the phone.
    t.bench.run([&] { return t.bench.host->revoke(t.phone->id()); });
    // The service reports the end once the session's last frame has left,
    // so the two events come in either order.
    std::vector<MacHostEvent> events{t.bench.nextEvent(), t.bench.nextEvent()};
    EXPECT_EQ(std::count(events.begin(), events.end(), closedEvent(t.phone->id(), 5002)), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), MacHostEvent{MacHostEvent::DevicesChanged{}}), 1);
    t.phone->receive(Kind::revoke);
    EXPECT_TRUE(t.active().empty());
}

TEST(MacSyncHostTunnels, ARequestSignedByAnotherPhoneOrFromAStrangerIsNotAnswered) {
    TunnelBench t;
    Server web = t.sharedServer(5001);
    t.bench.publish({web}, true);
    auto bob = t.bench.phone("Bob's phone");
    t.bench.trustPhone(*bob);
    auto stranger = t.bench.phone("Stranger");
    stranger->adopt(t.bench.host->device(), PairingCrypto::randomBytes(32));

    TunnelRequest adas = t.phone->tunnelRequest(web.id);
    bob->sendSigned(Kind::tunnelOpen, adas, SignedDomain::tunnelRequest, &t.phone->signer(), t.phone->id());
    stranger->sendTunnelRequest(stranger->tunnelRequest(web.id));
    hostHandledEverythingBefore(*t.phone);
    EXPECT_EQ(sentTo(t.bench, bob->id(), Kind::tunnelReply), 0u);
    EXPECT_EQ(sentTo(t.bench, t.phone->id(), Kind::tunnelReply), 0u);
    EXPECT_EQ(sentTo(t.bench, stranger->id(), Kind::tunnelReply), 0u);
    EXPECT_TRUE(t.active().empty());

    // Ada's own request with that id is not spent.
    EXPECT_TRUE(t.ask(*t.phone, adas).granted);
}
