// Pairing on the computer against a scripted phone, over real loopback TCP
// through the local transport and over the in-process hub.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "HostBench.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/RawSyncPeer.h"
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
    const std::string barrier = SyncEnvelope::freshID();
    phone.sendPlain(Kind::pairCommit,
                    PairingWire::encode(PairingWire::Commit{barrier, Bytes(32, 7), phone.info().name}),
                    phone.macID);
    for (;;) {
        auto decision = phone.decision();
        if (decision.session == barrier) {
            EXPECT_EQ(decision.reason, "busy");
            break;
        }
    }
}

// The attempt's watch: its next sleep, once the host has begun it, ended.
void wakeTheWatch(HostBench& bench) {
    ASSERT_TRUE(eventually([&] { return bench.sleeper.pending().size() == 1; }));
    EXPECT_EQ(bench.sleeper.pending().front(), MacSyncHost::attemptCheckInterval);
    bench.sleeper.wakeAll();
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

// A reveal that breaks the steps, or whose key is off the curve, ends that
// device's attempt only: the window stays open for the phone being paired.
TEST(MacSyncHostPairing, ARevealThatBreaksTheStepsEndsOnlyThatAttempt) {
    using Spoil = std::function<void(PairingWire::Reveal&)>;
    // Commits as a phone does, then reveals what `spoil` made of it.
    auto honestCommit = [](Spoil spoil) {
        return [spoil](HostBench&, ScriptedPhone& stranger) {
            stranger.commit();
            stranger.receive(Kind::pairOffer);
            PairingWire::Reveal reveal{stranger.session, stranger.info(), stranger.nonce,
                                       stranger.agreement->publicKey()};
            spoil(reveal);
            return reveal;
        };
    };
    struct Case {
        const char* name;
        std::function<PairingWire::Reveal(HostBench&, ScriptedPhone&)> commitThenReveal;
    };
    const std::vector<Case> cases = {
        {"another nonce", honestCommit([](PairingWire::Reveal& r) { r.nonce[0] ^= 1; })},
        {"a 15-byte nonce", honestCommit([](PairingWire::Reveal& r) { r.nonce.pop_back(); })},
        {"another agreement key",
         honestCommit([](PairingWire::Reveal& r) { r.agreementKey = AgreementKey::generate().publicKey(); })},
        {"the role of a computer", honestCommit([](PairingWire::Reveal& r) { r.phone.role = DeviceRole::mac; })},
        {"another device's identity", honestCommit([](PairingWire::Reveal& r) {
             r.phone = DeviceInfo::make("Ada's phone", DeviceRole::phone, SoftwareSigner::generate().publicKey());
         })},
        // The commitment covers the bad key, so only the key derivation can refuse it.
        {"a key off the curve",
         [](HostBench& bench, ScriptedPhone& stranger) {
             stranger.session = SyncEnvelope::freshID();
             stranger.nonce = PairingCrypto::randomBytes(16);
             Bytes offCurve(65, 0x01);
             offCurve[0] = 0x04;
             const PairingWire::Commit commit{
                 stranger.session, PairingCrypto::commitment(stranger.info(), offCurve, stranger.nonce), "phone"};
             stranger.sendPlain(Kind::pairCommit, PairingWire::encode(commit), bench.macID());
             stranger.receive(Kind::pairOffer);
             return PairingWire::Reveal{stranger.session, stranger.info(), stranger.nonce, offCurve};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostBench bench;
        bench.start();
        auto stranger = bench.phone("Eve's phone");
        ASSERT_TRUE(openWindow(bench));
        bench.nextEvent();
        stranger->reveal(c.commitThenReveal(bench, *stranger));
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting(true)));
        expectNothingStored(bench, *stranger);
        // The window is still open: the next phone pairs in it.
        auto phone = bench.phone("Ada's phone");
        phone->commit();
        phone->takeOfferAndReveal();
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone->code, "Ada's phone")));
    }
}

// A commit names its attempt by a UUID; anything else (the refusals would
// copy it back to whoever claims to be its sender) gets no answer at all.
TEST(MacSyncHostPairing, ACommitWhoseSessionIsNoUuidGetsNoAnswer) {
    HostBench bench;
    bench.start();
    auto stranger = bench.phone("Eve's phone");
    for (const std::string& session : {std::string("barrier"), std::string(1 << 20, 'x'), std::string()}) {
        stranger->sendPlain(Kind::pairCommit,
                            PairingWire::encode(PairingWire::Commit{session, Bytes(32, 7), "Eve"}), bench.macID());
    }
    ASSERT_TRUE(openWindow(bench));
    bench.nextEvent();
    stranger->sendPlain(Kind::pairCommit, PairingWire::encode(PairingWire::Commit{"barrier", Bytes(32, 7), "Eve"}),
                        bench.macID());
    // The first answer is to a well-formed commit: the window is open, so an offer.
    const std::string uuid = SyncEnvelope::freshID();
    stranger->sendPlain(Kind::pairCommit, PairingWire::encode(PairingWire::Commit{uuid, Bytes(32, 7), "Eve"}),
                        bench.macID());
    EXPECT_EQ(PairingWire::decodeOffer(stranger->receive(Kind::pairOffer).body).session, uuid);
    EXPECT_EQ(sentTo(bench, stranger->id(), Kind::pairDecision), 0u);
}

// A device that commits and then goes silent holds the window for ten
// seconds at most; meanwhile another phone hears "busy", afterwards it pairs
// in the same window, and the tab learns that an attempt was abandoned.
TEST(MacSyncHostPairing, AnAttemptThatGoesSilentEndsAndTheNextPhonePairsInTheSameWindow) {
    HostBench bench(Carrier::loopbackTCP);
    bench.start();
    ASSERT_TRUE(openWindow(bench));
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting()));
    auto stranger = bench.phone("Eve's phone");
    stranger->commit();
    stranger->receive(Kind::pairOffer);
    auto phone = bench.phone("Ada's phone");
    phone->commit();
    EXPECT_EQ(phone->decision().reason, "busy");

    const int checks = static_cast<int>(MacSyncHost::defaultRevealPatience / MacSyncHost::attemptCheckInterval);
    for (int i = 1; i < checks; ++i) wakeTheWatch(bench);
    // Every check but the last found the attempt within its time.
    ASSERT_TRUE(eventually([&] { return bench.sleeper.pending().size() == 1; }));
    EXPECT_EQ(bench.bufferedEvents(), 0u);
    wakeTheWatch(bench);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting(true)));

    phone->commit();
    phone->takeOfferAndReveal();
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone->code, "Ada's phone")));
    // The silent device's late reveal finds no attempt of its own.
    stranger->reveal(PairingWire::Reveal{stranger->session, stranger->info(), stranger->nonce,
                                         stranger->agreement->publicKey()});
    confirm(bench, true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waitingForPeer(phone->code)));
    phone->decide(true);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(phone->info())));
    expectNothingStored(bench, *stranger);
}

// One whose connection closed ends at the next check, well before its time.
TEST(MacSyncHostPairing, AnAttemptWhoseConnectionClosedEndsAtTheNextCheck) {
    HostBench bench(Carrier::loopbackTCP);
    bench.start();
    ASSERT_TRUE(openWindow(bench));
    bench.nextEvent();
    auto stranger = bench.phone("Eve's phone");
    stranger->commit();
    stranger->receive(Kind::pairOffer);
    bench.phoneTransports.back()->stop();
    ASSERT_TRUE(eventually([&] { return bench.macTransport->inboundCount() == 0; }));
    wakeTheWatch(bench);
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waiting(true)));
    auto phone = bench.phone("Ada's phone");
    phone->commit();
    phone->takeOfferAndReveal();
    EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::verify(phone->code, "Ada's phone")));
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

// A device under the name of an active paired phone is said to be another
// device; a removed phone's name, or the paired phone itself pairing again
// under its name (whoever else has it too), is not.
TEST(MacSyncHostPairing, ANamesakeOfAPairedPhoneIsSaidToBeAnotherDevice) {
    struct Case {
        const char* name;
        std::string pairedName;
        std::string newName;
        bool revoked;
        bool samePhone;
        bool namesake;
        std::string anotherPairedName = {};  // of a second active phone; none when empty
    };
    const std::vector<Case> cases = {
        {"a namesake", "Test phone", "Test phone", false, false, true},
        {"the same name but for case and spaces", "Test phone", " test PHONE ", false, false, true},
        {"the same name but for invisible characters", "Test phone", "Test\u200B phone", false, false, true},
        {"another name", "Test phone", "Other phone", false, false, false},
        {"the name of a removed phone", "Test phone", "Test phone", true, false, false},
        {"the paired phone pairing again", "Test phone", "Test phone", false, true, false},
        {"the paired phone pairing again while another paired phone has its name", "Test phone", "Test phone",
         false, true, false, "Test phone"},
        {"the paired phone pairing again under another paired phone's name", "Old name", "Test phone", false, true,
         true, "Test phone"},
        {"a removed phone pairing again under a paired phone's name", "Test phone", "Test phone", true, true, true,
         "Test phone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostBench bench;
        bench.start();
        auto paired = bench.phone(c.pairedName);
        bench.trustPhone(*paired);
        if (c.revoked) bench.trust->revoke(paired->id(), bench.clock.now());
        std::unique_ptr<ScriptedPhone> another;
        if (!c.anotherPairedName.empty()) {
            another = bench.phone(c.anotherPairedName);
            bench.trustPhone(*another);
        }
        auto newcomer = c.samePhone ? std::move(paired) : bench.phone(c.newName);
        newcomer->rename(c.newName);
        ASSERT_TRUE(openWindow(bench));
        bench.nextEvent();
        newcomer->commit();
        newcomer->takeOfferAndReveal();
        const auto event = bench.nextEvent();
        const auto* change = std::get_if<MacHostEvent::PairingChanged>(&event.value);
        ASSERT_TRUE(change);
        const auto* verify = change->phase.as<PairingPhase::Verify>();
        ASSERT_TRUE(verify) << describe(change->phase);
        EXPECT_EQ(verify->namesakeOfPaired, c.namesake);
    }
}

// A pair key the keyring will not take is no pairing: whichever side
// accepted first, the attempt ends with the keyring's sentence, the phone
// is refused as an attempt is ("keyring"), and nothing is kept.
TEST(MacSyncHostPairing, AKeyTheKeyringWillNotTakeEndsThePairingOnBothSides) {
    for (bool phoneFirst : {false, true}) {
        SCOPED_TRACE(phoneFirst ? "the phone accepted first" : "the user confirmed first");
        HostBench bench;
        bench.start();
        auto phone = bench.phone();
        reachVerify(bench, *phone);
        bench.keys->inner.setUnavailable("the default keyring is locked");
        if (phoneFirst) {
            phone->decide(true);
            phoneMessagesHandled(*phone);
        }
        confirm(bench, true);
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::rejected(
                                         "Couldn't store the pairing key: the keyring is locked. Unlock it, then try "
                                         "again.")));
        const auto decision = phone->decision();
        EXPECT_EQ(decision.session, phone->session);
        EXPECT_FALSE(decision.accepted);
        EXPECT_EQ(decision.reason, "keyring");
        EXPECT_EQ(sentTo(bench, phone->id(), Kind::pairDecision), phoneFirst ? 2u : 1u) << "no acceptance went out";
        bench.keys->inner.setUnavailable(std::nullopt);
        expectNothingStored(bench, *phone);
        phone->decide(true);
        EXPECT_FALSE(phaseNow(bench)->is<PairingPhase::Paired>());
    }
}

// The key is stored when the user confirms, before the phone hears it; an
// attempt that then ends otherwise takes it back, and a phone paired before
// keeps the key it had.
TEST(MacSyncHostPairing, AKeyStoredAtTheConfirmationIsTakenBackWhenTheAttemptEndsOtherwise) {
    struct Case {
        const char* name;
        bool pairedBefore;
        std::function<void(HostBench&, ScriptedPhone&)> end;
    };
    const std::vector<Case> cases = {
        {"the phone refuses", false, [](HostBench&, ScriptedPhone& phone) { phone.decide(false); }},
        {"the window is closed", false,
         [](HostBench& bench, ScriptedPhone&) { bench.run([&] { return bench.host->closePairing(); }); }},
        {"a paired phone's new attempt is refused", true,
         [](HostBench&, ScriptedPhone& phone) { phone.decide(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostBench bench;
        bench.start();
        auto phone = bench.phone();
        std::optional<SecretBytes> before;
        if (c.pairedBefore) {
            bench.trustPhone(*phone);
            before = bench.keys->inner.key(phone->id());
        }
        reachVerify(bench, *phone);
        confirm(bench, true);
        EXPECT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::waitingForPeer(phone->code)));
        EXPECT_EQ(bench.keys->inner.key(phone->id()), phone->pairKey) << "stored before the phone was told";
        c.end(bench, *phone);
        bench.nextEvent();
        EXPECT_EQ(bench.keys->inner.key(phone->id()), before);
    }
}

TEST(MacSyncHostPairing, EachActivePhonesKeyIsReadableMissingOrKeptFromUs) {
    HostBench bench;
    bench.start();
    auto keyed = bench.phone("Ada's phone");
    bench.trustPhone(*keyed);
    auto keyless = bench.phone("Bea's phone");
    bench.trust->add(keyless->info(), bench.clock.now());
    auto removed = bench.phone("Cy's phone");
    bench.trustPhone(*removed);
    bench.trust->revoke(removed->id(), bench.clock.now());
    auto health = [&] { return bench.run([&] { return bench.host->pairKeyHealth(); }); };
    using State = PairKeyHealth::State;
    EXPECT_EQ(health(), (std::map<std::string, PairKeyHealth>{{keyed->id(), {State::readable, {}}},
                                                              {keyless->id(), {State::missing, {}}}}));
    // The keyring locks: a key held already stays usable; the other is asked
    // for again only after a while, and then cannot be read.
    bench.keys->inner.setUnavailable("the default keyring is locked");
    EXPECT_EQ(health().at(keyless->id()).state, State::missing);
    bench.clock.advance(PairKeyCache::retryAfter);
    const auto later = health();
    EXPECT_EQ(later.at(keyed->id()).state, State::readable);
    EXPECT_EQ(later.at(keyless->id()),
              (PairKeyHealth{State::unreadable, {KeyringProblem::locked, "the default keyring is locked"}}));
}

// "Last active" moves with a paired phone's hello only on the connection
// that phone proved its own: a hello is not signed, and anyone may claim an id.
TEST(MacSyncHostPairing, AHelloCountsAsActivityOnlyOnThePhonesProvenConnection) {
    HostBench bench(Carrier::loopbackTCP);
    bench.start();
    auto phone = bench.phone();
    reachVerify(bench, *phone);
    confirm(bench, true);
    bench.nextEvent();
    phone->decide(true);
    ASSERT_EQ(bench.nextEvent(), phaseEvent(PairingPhase::paired(phone->info())));
    phone->snapshot();
    EXPECT_FALSE(bench.trust->device(phone->id())->lastSeen);

    bench.clock.advance(60);
    const Timestamp heard = bench.clock.now();
    phone->hello();
    phone->snapshot();
    EXPECT_EQ(bench.trust->device(phone->id())->lastSeen, heard);

    // Another connection that says hello under the phone's id.
    bench.clock.advance(60);
    asio::io_context io;
    RawSyncPeer forger(io, {asio::ip::make_address("127.0.0.1"), *bench.macTransport->port()}, "127.0.0.9");
    forger.send(SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, phone->id(), std::nullopt, {},
                             bench.clock.now()});
    // Answered on the connection it came by, once the host has handled it.
    auto answer = forger.receivePastAdverts();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, SyncEnvelope::Kind::state);
    EXPECT_EQ(bench.trust->device(phone->id())->lastSeen, heard);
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
