/*
 * Puts signed commands through CommandValidator and compares the outcome, either acceptance or the
 * name of the rejection. The tests cover the single checks, the memory of used ids with its file,
 * the rate per phone and the texts shown to the user. CommandScene supplies two paired phones, a
 * server list and a fixed time. Time is always passed in as an argument, so limits are tested to
 * the millisecond without waiting. A validator remembers accepted commands, so the order of calls
 * within a test matters.
 */
#include "Sync/Trust/CommandValidator.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "Support/FileReading.h"
#include "testing/CommandScene.h"
#include "Sync/Trust/FileTrustStore.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::CommandScene;
using testing::TemporaryFolder;
using R = CommandRejection;

// A result holds either the command or a rejection, and flattening both to text lets one
// comparison cover them and makes a failure readable.
std::string describeOutcome(const CommandValidator::Result& result) {
    if (std::holds_alternative<RemoteCommand>(result)) return "accepted";
    return std::string(rawValue(std::get<CommandRejection>(result)));
}

TEST(CommandValidator, EachRejectionInTheOrderOfTheChecks) {
    CommandScene scene;
    SoftwareSigner stranger = SoftwareSigner::generate();
    std::string strangerID = DeviceInfo::deriveID(stranger.publicKey());
    SoftwareSigner macKey = SoftwareSigner::generate();
    std::string macSignerID = DeviceInfo::deriveID(macKey.publicKey());
    SoftwareSigner revokedPhone = SoftwareSigner::generate();
    std::string revokedID = DeviceInfo::deriveID(revokedPhone.publicKey());
    SoftwareSigner oddPhone = SoftwareSigner::generate();
    DeviceInfo oddInfo = DeviceInfo::make("odd", DeviceRole::phone, oddPhone.publicKey());
    // Added to the store under this id, so a lookup finds the record; it is the mismatch between
    // id and key that has to make the device unknown.
    oddInfo.id = "0123456789abcdef0123456789abcdef";  // not its key's id

    auto trust = std::make_shared<InMemoryTrustStore>();
    scene.pairBoth(*trust);
    trust->add(DeviceInfo::make("M", DeviceRole::mac, macKey.publicKey()), scene.now);
    trust->add(DeviceInfo::make("R", DeviceRole::phone, revokedPhone.publicKey()), scene.now);
    // A device has to be added before it can be revoked. Its record remains, which is why the
    // expected answer is revokedDevice and not unknownDevice.
    trust->revoke(revokedID, scene.now);
    trust->add(oddInfo, scene.now);

    const Timestamp now = scene.now;
    auto base = [&](std::string id) { return scene.command(id); };
    auto byA = [&](RemoteCommand c) { return scene.signedByA(c); };
    // The change is made before signing, so the signature fits the altered command and the row
    // fails on the rule it is meant for, not on badSignature.
    auto with = [&](std::string id, std::function<void(RemoteCommand&)> change) {
        RemoteCommand c = base(std::move(id));
        change(c);
        return byA(c);
    };
    auto signedAs = [&](const SoftwareSigner& key, const std::string& signerID, std::function<void(RemoteCommand&)> change) {
        RemoteCommand c = base("by-" + signerID.substr(0, 6));
        // The issuer has to match the signer here, or signerMismatch could stand in for the
        // rejection under test.
        c.issuer = signerID;
        change(c);
        return SignedMessage::sign(c, SignedDomain::command, signerID, key);
    };
    auto none = [](RemoteCommand&) {};

    // The key, the signer and the command are all right; only the domain it was signed for differs
    // from the one a command needs.
    SignedMessage resultDomain = SignedMessage::sign(base("r"), SignedDomain::result, scene.idA, scene.phoneA);
    // Claims to come from phone A but carries a signature made with the stranger's key.
    SignedMessage otherKey = SignedMessage::sign(base("k"), SignedDomain::command, scene.idA, stranger);
    // The signature is valid, so this row gets as far as reading the payload, which has none of a
    // command's fields.
    SignedMessage notACommand =
        SignedMessage::signPayload(bytesOfText("{\"hello\":1}"), SignedDomain::command, scene.idA, scene.phoneA);
    RemoteCommand namingB = base("b");
    // Phone B is paired too, so the only thing wrong is that the signer and the named issuer
    // differ.
    namingB.issuer = scene.idB;

    // The rows sit on both sides of each limit. Issued 30 s ahead passes and 30.001 s does not; a
    // lifetime of 60 + 60 = 120 s passes and 60.5 + 60 = 120.5 s does not. A command whose
    // expiresAt equals now has already expired.
    struct Row {
        std::string what;
        SignedMessage message;
        std::optional<R> expected;  // nothing: accepted
    } rows[] = {
        {"validly signed for the result domain", resultDomain, R::malformed},
        {"a signer nobody paired", signedAs(stranger, strangerID, none), R::unknownDevice},
        {"a record whose id is not its key's", signedAs(oddPhone, oddInfo.id, none), R::unknownDevice},
        {"a revoked phone", signedAs(revokedPhone, revokedID, none), R::revokedDevice},
        {"a paired computer", signedAs(macKey, macSignerID, none), R::unknownDevice},
        {"a command signed by another key", otherKey, R::badSignature},
        {"a correctly signed payload that is no command", notACommand, R::malformed},
        {"phone A signing a command that names phone B", byA(namingB), R::signerMismatch},
        {"another computer's command", with("t", [](auto& c) { c.target = "ffffffffffffffffffffffffffffffff"; }),
         R::wrongTarget},
        {"issued 30 s ahead", with("s30", [&](auto& c) { c.issuedAt = now + 30; c.expiresAt = now + 60; }), {}},
        {"issued 30.001 s ahead", with("s30+", [&](auto& c) { c.issuedAt = now + 30.001; }), R::notYetValid},
        {"expiring now", with("e", [&](auto& c) { c.issuedAt = now - 60; c.expiresAt = now; }), R::expired},
        {"a lifetime of 120 s", with("l120", [&](auto& c) { c.issuedAt = now - 60; c.expiresAt = now + 60; }), {}},
        {"a lifetime of 120.5 s", with("l120+", [&](auto& c) { c.issuedAt = now - 60.5; c.expiresAt = now + 60; }),
         R::lifetimeTooLong},
        {"expiring before it was issued, but after now",
         with("back", [&](auto& c) { c.issuedAt = now + 20; c.expiresAt = now + 10; }), {}},
        {"a 7-character server id", with("7", [](auto& c) { c.serverID = "0011223"; }), R::invalidServerID},
        {"a 65-character server id", with("65", [](auto& c) { c.serverID = std::string(65, 'a'); }),
         R::invalidServerID},
        {"a server id with a g", with("g", [](auto& c) { c.serverID = "00112233aabbccdg"; }), R::invalidServerID},
        {"a well-formed id not listed", with("n", [](auto& c) { c.serverID = "00112233AABBCCDD"; }),
         R::serverNotListed},
        {"a good command", byA(base("good")), {}},
        {"the same command again", byA(base("good")), R::replayed},
    };

    // One validator serves all rows, so the last row finds the id "good" used by the row before
    // it. Four rows are accepted in all, which stays below the ten a phone may send in a minute.
    CommandValidator validator(CommandScene::macID, trust, {}, std::nullopt, now);
    for (const auto& row : rows) {
        auto result = validator.validate(row.message, scene.listed, now);
        std::string expected = row.expected ? std::string(rawValue(*row.expected)) : "accepted";
        EXPECT_EQ(describeOutcome(result), expected) << row.what;
    }
}

TEST(CommandValidator, AcceptedCommandsAreRememberedAcrossARestartUntilForgotten) {
    CommandScene scene;
    TemporaryFolder folder;
    auto replay = folder.path() / "lanternfig" / "used-commands.json";
    auto trust = std::make_shared<InMemoryTrustStore>();
    scene.pairBoth(*trust);
    SignedMessage first = scene.signedByA(scene.command("C-1"));
    {
        CommandValidator validator(CommandScene::macID, trust, {}, replay, scene.now);
        // A rejection records nothing: the same id is accepted once it is valid.
        EXPECT_EQ(describeOutcome(validator.validate(first, {}, scene.now)), "serverNotListed");
        // The same message failed just before for want of a listed server. Had that attempt stored
        // the id, this would be "replayed".
        EXPECT_EQ(describeOutcome(validator.validate(first, scene.listed, scene.now)), "accepted");
        EXPECT_EQ(trust->device(scene.idA)->lastSeen, scene.now) << "an accepted command is a contact";
    }
    // The file is one JSON object from command id to a time in milliseconds, here now + 90 s, the
    // moment until which the id has to be kept.
    EXPECT_EQ(readFileOrThrow(replay, ReadLimit::settings), "{\"C-1\":" + std::to_string(static_cast<long long>((scene.now + 90).millisecondsSince1970())) + "}");

    // Shares nothing with the first validator except the trust store and the file, so the id can
    // only be known from the file.
    CommandValidator restarted(CommandScene::macID, trust, {}, replay, scene.now + 1);
    EXPECT_EQ(describeOutcome(restarted.validate(first, scene.listed, scene.now + 1)), "replayed");

    // Past expiresAt + clockSkew the id is forgotten at the next validation
    // that reaches the purge; the command itself is long expired by then.
    Timestamp later = scene.now + 91;
    RemoteCommand fresh = scene.command("C-2");
    // The scene's own times belong to scene.now and would have run out 91 s later, so this command
    // gets new ones.
    fresh.issuedAt = later;
    fresh.expiresAt = later + 60;
    // Accepting C-2 also drops C-1, whose time ended one second earlier, and writes the file anew.
    EXPECT_EQ(describeOutcome(restarted.validate(scene.signedByA(fresh), scene.listed, later)), "accepted");
    auto entries = ReplayFile::parse(readFileOrThrow(replay, ReadLimit::settings));
    // parse gives nothing for text it cannot read, and the lines below dereference the result.
    ASSERT_TRUE(entries);
    EXPECT_FALSE(entries->contains("C-1"));
    EXPECT_TRUE(entries->contains("C-2"));
}

TEST(CommandValidator, ADamagedReplayFileRefusesCommandsIssuedBeforeTheStart) {
    CommandScene scene;
    TemporaryFolder folder;
    auto replay = folder.path() / "used-commands.json";
    auto trust = std::make_shared<InMemoryTrustStore>();
    scene.pairBoth(*trust);
    // Three kinds of damage: an array in place of the object, a value that is no number, and text
    // that breaks off.
    for (std::string damaged : {"[\"C-1\"]", "{\"C-1\":\"soon\"}", "{"}) {
        SCOPED_TRACE(damaged);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the validator reads it. Opening it also discards what the previous round's validator had
        // written.
        std::ofstream(replay) << damaged;
        CommandValidator validator(CommandScene::macID, trust, {}, replay, scene.now);
        RemoteCommand before = scene.command("before-" + damaged);
        // One second before the start time given to the validator, so the command may have been
        // used before the memory was lost.
        before.issuedAt = scene.now - 1;
        // With the memory lost, nobody can tell whether this id was used, so it is refused as if
        // it had been.
        EXPECT_EQ(describeOutcome(validator.validate(scene.signedByA(before), scene.listed, scene.now)), "replayed");
        // Not issued before the start, so no lost entry could have held it, and it is accepted.
        // The damage does not block the phone for good.
        EXPECT_EQ(describeOutcome(validator.validate(scene.signedByA(scene.command("after-" + damaged)), scene.listed,
                                                     scene.now)),
                  "accepted");
    }
    std::filesystem::remove(replay);
    CommandValidator firstRun(CommandScene::macID, trust, {}, replay, scene.now);
    RemoteCommand before = scene.command("first-run");
    // The same one second before the start as in the damaged cases, so the missing file is the
    // only difference.
    before.issuedAt = scene.now - 1;
    EXPECT_EQ(describeOutcome(firstRun.validate(scene.signedByA(before), scene.listed, scene.now)), "accepted")
        << "no file at all is a first run, not a lost memory";
}

TEST(CommandValidator, RateIsCountedPerPhoneOverSixtySeconds) {
    CommandScene scene;
    auto trust = std::make_shared<InMemoryTrustStore>();
    scene.pairBoth(*trust);
    CommandValidator validator(CommandScene::macID, trust, {}, std::nullopt, scene.now);
    // Issues, signs and validates at the same moment with a lifetime of 60 s, so the rules about
    // time cannot interfere and only the rate or a used id can refuse the command.
    auto commandAt = [&](const std::string& id, Timestamp at, bool fromB) {
        RemoteCommand c{id, fromB ? scene.idB : scene.idA, CommandScene::macID, CommandScene::listedServer, false, at,
                        at + 60};
        SignedMessage m = fromB ? SignedMessage::sign(c, SignedDomain::command, scene.idB, scene.phoneB)
                                : scene.signedByA(c);
        return describeOutcome(validator.validate(m, scene.listed, at));
    };
    // a0 to a9 are accepted at seconds 0 to 9, which fills the phone's ten places.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(commandAt("a" + std::to_string(i), scene.now + i, false), "accepted") << i;
    EXPECT_EQ(commandAt("a10", scene.now + 30, false), "rateLimited");
    EXPECT_EQ(commandAt("b0", scene.now + 30, true), "accepted") << "another phone is counted apart";
    // The id a10 can be tried again after a refusal because a refused command is not remembered.
    // The refusals do not count towards the rate either, or the attempt at 60 s would fail too.
    EXPECT_EQ(commandAt("a10", scene.now + 59.999, false), "rateLimited");
    EXPECT_EQ(commandAt("a10", scene.now + 60, false), "accepted") << "the oldest of the ten is 60 s old";
    // a1 to a9 and a10 make ten again at 60.5 s; the next place comes free when a1 reaches 60 s of
    // age, at second 61.
    EXPECT_EQ(commandAt("a11", scene.now + 60.5, false), "rateLimited");

    CommandValidator::Limits strict;
    strict.maxPerMinutePerDevice = 1;
    // Starts with no counts of its own, so phone A's earlier commands do not use up the single
    // place.
    CommandValidator one(CommandScene::macID, trust, strict, std::nullopt, scene.now);
    EXPECT_EQ(describeOutcome(one.validate(scene.signedByA(scene.command("x1")), scene.listed, scene.now)), "accepted");
    // The id is new, so the refusal comes from the limit of one and not from the replay check.
    EXPECT_EQ(describeOutcome(one.validate(scene.signedByA(scene.command("x2")), scene.listed, scene.now)),
              "rateLimited");
}

TEST(CommandValidator, MessagesShareSentencesWhereThePhoneNeedNotTellThemApart) {
    // Compares the two texts with each other and not with a fixed sentence, so the wording may
    // change as long as both rejections keep sharing it.
    EXPECT_EQ(message(R::badSignature), message(R::signerMismatch));
    EXPECT_EQ(message(R::invalidServerID), message(R::serverNotListed));
    EXPECT_EQ(message(R::replayed), "This command was already used.");
    EXPECT_EQ(message(R::unknownDevice), "This iPhone isn't paired with this computer.");
}

}  // namespace
}  // namespace lanternfig
