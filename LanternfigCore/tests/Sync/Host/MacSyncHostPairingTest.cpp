// Pairing on the computer against a scripted phone, over real loopback TCP
// through the local transport and over the in-process hub.
#include <gtest/gtest.h>

#include "HostBench.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;
using Carrier = HostBench::Carrier;

namespace {

MacHostEvent phaseEvent(PairingPhase phase) { return MacHostEvent{MacHostEvent::PairingChanged{std::move(phase)}}; }

bool openWindow(HostBench& bench, double seconds = 120) {
    return bench.run([&] { return bench.host->openPairing(seconds); });
}
void confirm(HostBench& bench, bool matches) {
    bench.run([&] { return bench.host->confirmPairing(matches); });
}
std::optional<PairingPhase> phaseNow(HostBench& bench) {
    return bench.run([&] { return bench.host->pairingPhase(); });
}

// Commit, offer, reveal: both sides now show the same code.
void reachVerify(HostBench& bench, ScriptedPhone& phone) {
    ASSERT_TRUE(openWindow(bench));
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting()));
    phone.commit();
    PairingWire::Offer offer = phone.takeOfferAndReveal();
    EXPECT_EQ(offer.mac, bench.host->device());
    EXPECT_EQ(offer.session, phone.session);
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone.code, phone.info().name)));
    EXPECT_EQ(phone.code.size(), 7u);
}

// The phone's own later message that the computer answers, so that what it
// sent before has surely been handled: a second commit, refused as busy.
void phoneMessagesHandled(ScriptedPhone& phone) {
    const std::string session = phone.session;
    phone.sendPlain(Kind::pairCommit,
                    PairingWire::encode(PairingWire::Commit{"barrier", Bytes(32, 7), phone.info().name}),
                    phone.macID);
    for (;;) {
        auto decision = phone.decision();
        if (decision.session == "barrier") {
            EXPECT_EQ(decision.reason, "busy");
            break;
        }
    }
    phone.session = session;
}

void expectNothingStored(HostBench& bench, ScriptedPhone& phone) {
    EXPECT_FALSE(bench.trust->device(phone.id()));
    EXPECT_FALSE(bench.keys->inner.key(phone.id()));
}

}  // namespace

struct PairingOrder {
    Carrier carrier;
    bool computerConfirmsFirst;
};

class MacSyncHostPairingEndToEnd : public ::testing::TestWithParam<PairingOrder> {};

TEST_P(MacSyncHostPairingEndToEnd, BothConfirmThenThePhoneGetsSnapshotsOnHelloAndOnPublish) {
    HostBench bench(GetParam().carrier);
    bench.start();
    Server server = makeServer(4000, 77, "node");
    bench.publish({server}, true);
    auto phone = bench.phone("Ada's phone");
    reachVerify(bench, *phone);

    if (GetParam().computerConfirmsFirst) {
        confirm(bench, true);
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waitingForPeer(phone->code)));
        EXPECT_TRUE(phone->decision().accepted);
        phone->decide(true);
    } else {
        phone->decide(true);
        phoneMessagesHandled(*phone);
        confirm(bench, true);  // straight from verify to paired
        EXPECT_TRUE(phone->decision().accepted);
    }
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(phone->info())));
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::DevicesChanged{}}));

    auto stored = bench.trust->activeDevice(phone->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->info, phone->info());
    EXPECT_EQ(stored->pairedAt, bench.clock.now());
    ASSERT_TRUE(phone->pairKey);
    EXPECT_EQ(bench.keys->inner.key(phone->id()), phone->pairKey);
    // The connection that carried the pairing is now the phone's own on the computer.
    if (bench.macTransport) {
        EXPECT_TRUE(bench.provenOnTheTransport(phone->id()));
    }

    // At once a snapshot of the last list, then one for each hello and publish.
    SyncSnapshot first = phone->snapshot();
    ASSERT_EQ(first.servers.size(), 1u);
    EXPECT_EQ(first.servers[0].id, server.id);
    phone->hello();
    EXPECT_GT(phone->snapshot().sequence, first.sequence);
    bench.publish({}, false);
    SyncSnapshot published = phone->snapshot();
    EXPECT_TRUE(published.servers.empty());
    EXPECT_FALSE(published.canStopServers);
    EXPECT_EQ(phaseNow(bench), PairingPhase::paired(phone->info()));

    // The window closed with the pairing: the last advert says so.
    std::optional<MacAdvert> lastAdvert;
    for (const auto& envelope : phone->skipped) {
        if (envelope.kind == Kind::advert && envelope.from == bench.macID()) {
            lastAdvert = decodeMacAdvert(textOfBytes(envelope.body));
        }
    }
    ASSERT_TRUE(lastAdvert);
    EXPECT_EQ(lastAdvert->pairing, false);
}

INSTANTIATE_TEST_SUITE_P(CarriersAndOrders, MacSyncHostPairingEndToEnd,
                         ::testing::Values(PairingOrder{Carrier::loopbackTCP, true},
                                           PairingOrder{Carrier::loopbackTCP, false},
                                           PairingOrder{Carrier::hub, true}),
                         [](const auto& info) {
                             return std::string(info.param.carrier == Carrier::hub ? "Hub" : "LoopbackTCP") +
                                    (info.param.computerConfirmsFirst ? "ComputerFirst" : "PhoneFirst");
                         });

// A phone that writes its session id in another case in its reveal and
// decision than in its commit still speaks of the same attempt.
TEST(MacSyncHostPairing, TheSessionIdMatchesInEitherCase) {
    HostBench bench(Carrier::loopbackTCP);
    bench.start();
    auto phone = bench.phone();
    ASSERT_TRUE(openWindow(bench));
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting()));
    phone->commit();
    const std::string committed = phone->session;
    for (auto& c : phone->session) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(phone->session, committed);
    phone->takeOfferAndReveal();
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone->code, phone->info().name)));
    confirm(bench, true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waitingForPeer(phone->code)));
    EXPECT_TRUE(phone->decision().accepted);
    phone->decide(true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(phone->info())));
    EXPECT_EQ(bench.keys->inner.key(phone->id()), phone->pairKey);
}

TEST(MacSyncHostPairing, EachWayOfEndingAnAttemptSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(HostBench&, ScriptedPhone&)> act;
        PairingPhase ending;
    };
    const std::vector<Case> cases = {
        {"the phone refuses",
         [](HostBench&, ScriptedPhone& phone) { phone.decide(false); },
         PairingPhase::rejected("The other device says the codes don't match.")},
        {"the user refuses",
         [](HostBench& bench, ScriptedPhone& phone) {
             confirm(bench, false);
             EXPECT_FALSE(phone.decision().accepted);
         },
         PairingPhase::rejected("You said the codes don't match.")},
        {"the window is closed",
         [](HostBench& bench, ScriptedPhone&) { bench.run([&] { return bench.host->closePairing(); }); },
         PairingPhase::expired()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostBench bench(Carrier::loopbackTCP);
        bench.start();
        auto phone = bench.phone();
        reachVerify(bench, *phone);
        c.act(bench, *phone);
        EXPECT_EQ(bench.nextEvent(), phaseEvent(c.ending));
        // Whatever comes later from this attempt finds none.
        phone->decide(true);
        confirm(bench, true);
        EXPECT_EQ(phaseNow(bench), c.ending);
        expectNothingStored(bench, *phone);
        // A final phase never blocks the next window.
        EXPECT_TRUE(openWindow(bench));
    }
}

TEST(MacSyncHostPairing, ARevealThatBreaksTheStepsEndsTheAttempt) {
    struct Case {
        const char* name;
        std::function<void(PairingWire::Reveal&, ScriptedPhone&)> spoil;
        const char* sentence;
    };
    const char* broken = "The other device didn't follow the pairing steps. Nothing was paired.";
    const std::vector<Case> cases = {
        {"another nonce", [](PairingWire::Reveal& r, ScriptedPhone&) { r.nonce[0] ^= 1; }, broken},
        {"a 15-byte nonce", [](PairingWire::Reveal& r, ScriptedPhone&) { r.nonce.pop_back(); }, broken},
        {"another agreement key",
         [](PairingWire::Reveal& r, ScriptedPhone&) { r.agreementKey = AgreementKey::generate().publicKey(); },
         broken},
        {"the role of a computer", [](PairingWire::Reveal& r, ScriptedPhone&) { r.phone.role = DeviceRole::mac; },
         broken},
        {"another device's identity",
         [](PairingWire::Reveal& r, ScriptedPhone&) {
             r.phone = DeviceInfo::make("Ada's phone", DeviceRole::phone, SoftwareSigner::generate().publicKey());
         },
         broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostBench bench;
        bench.start();
        auto phone = bench.phone();
        ASSERT_TRUE(openWindow(bench));
        bench.nextEvent();
        phone->commit();
        phone->receive(Kind::pairOffer);
        PairingWire::Reveal reveal{phone->session, phone->info(), phone->nonce, phone->agreement->publicKey()};
        c.spoil(reveal, *phone);
        phone->reveal(reveal);
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::rejected(c.sentence)));
        expectNothingStored(bench, *phone);
    }
}

TEST(MacSyncHostPairing, ARevealWithAKeyOffTheCurveIsAnInvalidKey) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    ASSERT_TRUE(openWindow(bench));
    bench.nextEvent();
    // The commitment covers the bad key, so only the key derivation can refuse it.
    phone->session = SyncEnvelope::freshID();
    phone->nonce = PairingCrypto::randomBytes(16);
    Bytes offCurve(65, 0x01);
    offCurve[0] = 0x04;
    phone->sendPlain(Kind::pairCommit,
                     PairingWire::encode(PairingWire::Commit{
                         phone->session, PairingCrypto::commitment(phone->info(), offCurve, phone->nonce), "phone"}),
                     bench.macID());
    phone->receive(Kind::pairOffer);
    phone->reveal(PairingWire::Reveal{phone->session, phone->info(), phone->nonce, offCurve});
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::rejected("The other device sent an invalid key.")));
    expectNothingStored(bench, *phone);
}

TEST(MacSyncHostPairing, CommitsOutsideTheWindowOrDuringAnotherAttemptAreRefused) {
    HostBench bench(Carrier::loopbackTCP);
    bench.start();
    auto early = bench.phone("Early phone");
    early->commit();
    auto closed = early->decision();
    EXPECT_FALSE(closed.accepted);
    EXPECT_EQ(closed.reason, "closed");
    EXPECT_EQ(closed.session, early->session);

    auto ada = bench.phone("Ada's phone");
    auto eve = bench.phone("Eve's phone");
    reachVerify(bench, *ada);
    eve->commit();
    EXPECT_EQ(eve->decision().reason, "busy");
    // While it runs in an open window the window cannot be reopened over it.
    EXPECT_FALSE(openWindow(bench));
    EXPECT_EQ(phaseNow(bench), PairingPhase::verify(ada->code, "Ada's phone"));

    // After the window's end the attempt can still complete.
    bench.clock.advance(121);
    confirm(bench, true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waitingForPeer(ada->code)));
    ada->decide(true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(ada->info())));
    EXPECT_FALSE(bench.trust->device(eve->id()));
}

TEST(MacSyncHostPairing, APeersNameIsReportedAsPlainText) {
    HostBench bench;
    bench.start();
    bench.publish({makeServer(4000, 77)}, true);
    auto phone = bench.phone("Eve\u202E\x1b[31mphone\u200B" + std::string(200, 'x'));
    const std::string shown = ("Eve[31mphone" + std::string(200, 'x')).substr(0, 64);
    ASSERT_TRUE(openWindow(bench));
    bench.nextEvent();
    phone->commit();
    phone->takeOfferAndReveal();
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone->code, shown)));
    confirm(bench, true);
    bench.nextEvent();
    phone->decide(true);
    DeviceInfo reported = phone->info();
    reported.name = shown;
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(reported)));
    bench.nextEvent();

    phone->sendCommand(phone->command(makeServer(4000, 77).id));
    EXPECT_EQ(phone->result().outcome, RemoteResult::Outcome::terminated);
    auto event = bench.nextEvent();
    auto* stop = std::get_if<MacHostEvent::RemoteStop>(&event.value);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->deviceName, shown);
}
