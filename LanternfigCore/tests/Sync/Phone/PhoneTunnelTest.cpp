/*
 * Opens tunnels from a phone client to a scripted computer and checks the signed request and
 * reply, then the sealed frames that carry local connections. A test starts openTunnel, takes the
 * request off the phone's outgoing envelopes, replies to it and gets a TunnelHandle whose port
 * listens on the loopback address; a LocalClient connecting there makes the phone send frames.
 * Envelopes are read from the phone one after another, so an expected one has to be taken before
 * the next can be. Time-outs run out when a test wakes rig.sleeper.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <string>
#include <vector>

#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"
#include "testing/PhoneClientRig.h"

using namespace lanternfig;
using lanternfig::testing::Failure;
using lanternfig::testing::Fault;
using lanternfig::testing::PhoneClientRig;
using lanternfig::testing::ScriptedSigner;
using lanternfig::testing::eventually;
using lanternfig::testing::within;
using asio::ip::tcp;

namespace {

const std::string sharedID = "0123456789abcdef";

// Throws when the tunnel opened after all, since there is no error to read. The error's text goes
// out through the pointer, for tests that compare the reason.
TunnelError::Case tunnelErrorOf(std::future<std::optional<Failure<TunnelError>>>& future,
                                std::string* description = nullptr) {
    auto failed = within(future);
    if (!failed) throw std::runtime_error("no TunnelError");
    if (description) *description = failed->description;
    return failed->kind;
}

// Beyond reading the request, holds every test that calls it to two rules: the request's issuedAt
// is the envelope's sentAt, and its lifetime is tunnelRequestLifetime, whatever time-out the
// caller gave.
TunnelRequest receivedRequest(PhoneClientRig& rig) {
    auto envelope = rig.fromPhone();
    EXPECT_EQ(envelope.kind, SyncEnvelope::Kind::tunnelOpen);
    auto request = rig.opened(envelope).open(SignedDomain::tunnelRequest, rig.client->device().publicKey,
                                             tunnelRequestFromJson);
    EXPECT_EQ(request.issuedAt, envelope.sentAt);
    EXPECT_EQ(request.expiresAt - request.issuedAt, PhoneSyncClient::tunnelRequestLifetime);
    return request;
}

void reply(PhoneClientRig& rig, const TunnelReply& answer, const Fault& fault = {}) {
    rig.deliver(rig.sealed(SyncEnvelope::Kind::tunnelReply, SignedDomain::tunnelReply, toJson(answer), fault));
}

// The reply's session is the request's id, which is how the client finds what it answers. The port
// is the server's on the computer; the phone listens on a local one of its own.
TunnelReply grant(const PhoneClientRig& rig, const TunnelRequest& request, std::uint16_t port = 5173) {
    return TunnelReply{request.id, true, port, rig.now() + 1800, std::nullopt};
}

TunnelFrame frameFromPhone(PhoneClientRig& rig) {
    auto envelope = rig.fromPhone();
    EXPECT_EQ(envelope.kind, SyncEnvelope::Kind::tunnelData);
    // Frames open with the pair key alone; no signer's key or domain is passed, unlike for
    // requests and replies.
    auto frame = TunnelEnvelopes::open(envelope, rig.pairKey);
    if (!frame) throw std::runtime_error("a tunnel envelope that does not open");
    return *frame;
}

// Opens a tunnel that the scripted computer grants.
TunnelHandle granted(PhoneClientRig& rig) {
    // The reply goes out before the future is waited for, or both sides would wait. Afterwards the
    // request is off the queue, so the next envelope read is a frame.
    auto opening = rig.begin(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    auto request = receivedRequest(rig);
    reply(rig, grant(rig, request));
    return within(opening);
}

struct LocalClient {
    // io has to stand before socket, which is built from it and must be destroyed first.
    asio::io_context io;
    tcp::socket socket{io};
    explicit LocalClient(std::uint16_t port) { socket.connect({asio::ip::address_v4::loopback(), port}); }
    std::string read(std::size_t size) {
        std::string text(size, '\0');
        asio::read(socket, asio::buffer(text));
        return text;
    }
};

// A second computer the phone is paired with.
struct OtherComputer {
    SoftwareSigner key;
    DeviceInfo info;
    Bytes pairKey;
};

OtherComputer pairOtherComputer(PhoneClientRig& rig) {
    SoftwareSigner key = SoftwareSigner::generate();
    DeviceInfo info = DeviceInfo::make("Other", DeviceRole::mac, key.publicKey());
    const Bytes pairKey(32, 0x33);
    rig.trust->add(info, rig.now());
    rig.keys->set(pairKey, info.id);
    return OtherComputer{std::move(key), std::move(info), pairKey};
}

}  // namespace

TEST(PhoneTunnel, AGrantListensLocallyAndCarriesAStreamBothWays) {
    // Maps the server's port to the local one the phone should try first, 5173 to 25173 here. The
    // test asks just for a port other than 0, as 25173 may be in use on the machine.
    PhoneClientRig rig([](std::uint16_t port) { return static_cast<std::uint16_t>(port + 20000); });
    rig.pair();
    rig.start();
    auto opening = rig.begin(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    const TunnelRequest request = receivedRequest(rig);
    EXPECT_EQ(request.issuer, rig.phoneID);
    EXPECT_EQ(request.target, rig.mac.id);
    EXPECT_EQ(request.serverID, sharedID);
    // Quoting the request's id in lower case still answers it.
    TunnelReply answer = grant(rig, request, 5173);
    for (auto& c : answer.session) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply(rig, answer);
    const TunnelHandle handle = within(opening);
    EXPECT_EQ(handle.session, *Uuid::parse(request.id));
    EXPECT_EQ(handle.macID, rig.mac.id);
    EXPECT_EQ(handle.serverID, sharedID);
    EXPECT_EQ(handle.expiresAt, *answer.expiresAt);
    EXPECT_NE(handle.port, 0);

    // Connecting alone makes the phone send an open frame, ahead of data. Its stream number is
    // used below to send the response down the same connection.
    LocalClient local(handle.port);
    const TunnelFrame open = frameFromPhone(rig);
    EXPECT_EQ(open.op, TunnelFrame::Op::open);
    EXPECT_EQ(open.session, handle.session);
    asio::write(local.socket, asio::buffer(std::string("GET /")));
    const TunnelFrame data = frameFromPhone(rig);
    EXPECT_EQ(data.op, TunnelFrame::Op::data);
    EXPECT_EQ(std::string(data.payload.begin(), data.payload.end()), "GET /");

    const std::string body = "HTTP/1.0 200 OK\r\n\r\n";
    rig.deliver(*TunnelEnvelopes::seal(TunnelFrame{handle.session, open.stream, 0, TunnelFrame::Op::data,
                                                   Bytes(body.begin(), body.end())},
                                       rig.mac.id, rig.phoneID, rig.pairKey, rig.now()));
    EXPECT_EQ(local.read(body.size()), body);
    // Counts payload bytes, not sealed size: 5 for "GET /" and 19 for the response. It is read
    // after local.read returned, when the bytes have passed through.
    auto stats = rig.await(rig.client->tunnelStats(handle));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->bytesToServer, 5);
    EXPECT_EQ(stats->bytesFromServer, static_cast<std::int64_t>(body.size()));
}

TEST(PhoneTunnel, ThePreferredPortIsTakenWhenFreeElseAnother) {
    asio::io_context io;
    // Port 0 lets the system choose a free one, and the acceptor holds it until the test ends, so
    // the preferred port is certain to be taken.
    tcp::acceptor squatter(io, {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t taken = squatter.local_endpoint().port();
    PhoneClientRig rig([taken](std::uint16_t) { return taken; });
    rig.pair();
    rig.start();
    const TunnelHandle handle = granted(rig);
    EXPECT_NE(handle.port, taken);
    EXPECT_NE(handle.port, 0);
    LocalClient local(handle.port);
    EXPECT_EQ(frameFromPhone(rig).op, TunnelFrame::Op::open);
}

TEST(PhoneTunnel, ClosingSendsOneSessionCloseAndOneEvent) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    const TunnelHandle handle = granted(rig);
    rig.takeEvents();
    rig.await(rig.client->closeTunnel(handle));
    const TunnelFrame close = frameFromPhone(rig);
    // Stream 0 with an empty payload closes the whole session, not one connection.
    EXPECT_EQ(close, (TunnelFrame{handle.session, 0, 0, TunnelFrame::Op::close, {}}));
    EXPECT_EQ(rig.nextEvent(), (PhoneClientEvent{PhoneClientEvent::TunnelEnded{handle.session}}));

    // Closing a handle twice is allowed: the second call sends no frame and raises no event.
    rig.await(rig.client->closeTunnel(handle));
    EXPECT_FALSE(rig.await(rig.client->tunnelStats(handle)));
    rig.settle();
    auto events = rig.takeEvents();
    ASSERT_EQ(events.size(), 1u);  // the settling advert's only
    EXPECT_TRUE(PhoneClientRig::isStateChanged(events[0]));
    std::size_t closes = 0;
    // sentByPhone still holds the close frame read above, so the total is 1 and not 0.
    for (const auto& envelope : rig.sentByPhone()) closes += envelope.kind == SyncEnvelope::Kind::tunnelData ? 1 : 0;
    EXPECT_EQ(closes, 1u);
}

TEST(PhoneTunnel, FramesOfAnotherComputerOrSessionAreDropped) {
    PhoneClientRig rig;
    rig.pair();
    const OtherComputer otherComputer = pairOtherComputer(rig);
    const DeviceInfo& other = otherComputer.info;
    const Bytes& otherPairKey = otherComputer.pairKey;
    rig.start();
    const TunnelHandle handle = granted(rig);
    LocalClient local(handle.port);
    const TunnelFrame open = frameFromPhone(rig);

    // Each frame uses the real open stream, so the session, the sender or the key is the one thing
    // wrong.
    auto data = [&](Uuid session, const std::string& from, const Bytes& key) {
        return *TunnelEnvelopes::seal(TunnelFrame{session, open.stream, 0, TunnelFrame::Op::data, Bytes{'x'}}, from,
                                      rig.phoneID, key, rig.now());
    };
    rig.deliver(data(handle.session, other.id, otherPairKey));             // another paired computer
    rig.deliver(data(Uuid::random(), rig.mac.id, rig.pairKey));           // a session never granted
    rig.deliver(data(handle.session, rig.mac.id, Bytes(32, 0x44)));        // not under the pair key
    rig.settle();
    EXPECT_EQ(rig.await(rig.client->tunnelStats(handle))->bytesFromServer, 0);
    // The right frame still gets through, so the dropped ones did not harm the stream.
    rig.deliver(data(handle.session, rig.mac.id, rig.pairKey));
    EXPECT_EQ(local.read(1), "x");
}

TEST(PhoneTunnel, RefusalsAndIncompleteGrantsAreDenied) {
    struct Case {
        std::string name;
        // Gets the request because its id is made anew for each call and some of the replies have
        // to quote it.
        std::function<TunnelReply(const PhoneClientRig&, const TunnelRequest&)> answer;
        std::string sentence;
    };
    // A grant needs a port, an expiry and a session that is a UUID; lacking one, it is denied even
    // though it says granted. The caller sees the computer's reason if it sent one, even "odd",
    // and a stock sentence otherwise. Replies that quote no usable id, "" or "session-1", still
    // count, because just one request is waiting.
    const std::vector<Case> cases{
        {"refused before the request was read",
         [](auto&, auto&) { return TunnelReply{"", false, std::nullopt, std::nullopt, "That server isn't shared."}; },
         "That server isn't shared."},
        {"refused without a reason",
         [](auto&, const TunnelRequest& r) { return TunnelReply{r.id, false, std::nullopt, std::nullopt, std::nullopt}; },
         "The computer declined."},
        {"granted without a port",
         [](const PhoneClientRig& rig, const TunnelRequest& r) {
             return TunnelReply{r.id, true, std::nullopt, rig.now() + 60, std::nullopt};
         },
         "The computer declined."},
        {"granted without an expiry",
         [](auto&, const TunnelRequest& r) { return TunnelReply{r.id, true, 5173, std::nullopt, std::nullopt}; },
         "The computer declined."},
        {"granted under a session that is no UUID",
         [](const PhoneClientRig& rig, auto&) { return TunnelReply{"session-1", true, 5173, rig.now() + 60, "odd"}; },
         "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        auto opening = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, rig.mac.id, 10));
        const TunnelRequest request = receivedRequest(rig);
        reply(rig, c.answer(rig, request));
        std::string sentence;
        EXPECT_EQ(tunnelErrorOf(opening, &sentence), TunnelError::Case::denied);
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
    }
}

TEST(PhoneTunnel, AnUnquotedRefusalIsDroppedWhileTwoRequestsWait) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    auto first = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    const TunnelRequest firstRequest = receivedRequest(rig);
    auto second = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    // Reading it makes sure the second request is out, so two are waiting when the unquoted
    // refusal comes.
    receivedRequest(rig);
    reply(rig, TunnelReply{"", false, std::nullopt, std::nullopt, "No."});
    rig.settle();
    EXPECT_EQ(rig.await(rig.client->waitingRequests()), 2u);
    reply(rig, TunnelReply{firstRequest.id, false, std::nullopt, std::nullopt, "Not that one."});
    EXPECT_EQ(tunnelErrorOf(first), TunnelError::Case::denied);
    // Two sleeps although the first request is answered: an answer does not end its sleep.
    ASSERT_TRUE(eventually([&] { return rig.sleeper.pending().size() == 2; }));
    rig.sleeper.wakeAll();
    // noAnswer, not denied: the unquoted refusal was dropped for good, not held back until one
    // request was left.
    EXPECT_EQ(tunnelErrorOf(second), TunnelError::Case::noAnswer);
    EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
}

// A reply answers only a request sent to the computer that signed it, be
// it quoted or the only one waiting.
TEST(PhoneTunnel, AReplyFromAnotherPairedComputerAnswersNoRequestToThisOne) {
    PhoneClientRig rig;
    rig.pair();
    const OtherComputer otherComputer = pairOtherComputer(rig);
    const SoftwareSigner& otherKey = otherComputer.key;
    const DeviceInfo& other = otherComputer.info;
    const Bytes& otherPairKey = otherComputer.pairKey;
    rig.start();
    auto opening = rig.begin(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    const TunnelRequest request = receivedRequest(rig);
    // Signer, id, key and sender all belong to the other computer, so the envelope itself is sound
    // and both refusals fail for one reason, that the request went to rig.mac. One quotes nothing,
    // the other quotes the right id.
    const Fault fromOther{.signWith = &otherKey, .signerID = other.id, .key = otherPairKey, .from = other.id};
    reply(rig, TunnelReply{"", false, std::nullopt, std::nullopt, "No."}, fromOther);
    reply(rig, TunnelReply{request.id, false, std::nullopt, std::nullopt, "Not yours."}, fromOther);
    rig.settle();
    EXPECT_EQ(rig.await(rig.client->waitingRequests()), 1u);
    reply(rig, grant(rig, request));
    EXPECT_EQ(within(opening).macID, rig.mac.id);
}

TEST(PhoneTunnel, RefusedBeforeAnythingIsSent) {
    PhoneClientRig rig;
    rig.pair();
    // Paired, but not started: openTunnel gives notPaired, whereas stopServer works without start.
    auto opening = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    EXPECT_EQ(tunnelErrorOf(opening), TunnelError::Case::notPaired);  // never started
    rig.start();
    auto stranger = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, std::string(32, 'b'), 10));
    EXPECT_EQ(tunnelErrorOf(stranger), TunnelError::Case::notPaired);
    rig.phoneSigner->mode = ScriptedSigner::Mode::cancel;
    auto cancelled = rig.beginFailing<TunnelError>(rig.client->openTunnel(sharedID, rig.mac.id, 10));
    EXPECT_EQ(tunnelErrorOf(cancelled), TunnelError::Case::cancelled);
    EXPECT_TRUE(rig.sentByPhone().empty());
}
