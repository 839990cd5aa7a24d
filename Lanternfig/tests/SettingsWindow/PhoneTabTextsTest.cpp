// What the Phone tab shows, as plain values: each pairing phase with its
// texts and buttons, the details' last lines, which servers may be shared,
// the tunnel rows with their counters, and the paired phones' lines.
#include <gtest/gtest.h>

#include <ctime>

#include "IsolatedName.h"
#include "SettingsWindow/PhoneTab.h"
#include "Support/OutsideText.h"
#include "testing/ChildProcess.h"
#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using PhoneTab::Action;
using TabPhase = PhoneTab::Phase;
using PhoneTab::Tone;
using testing::iso;

// Makes the phone identity that the tests below put into phases and trust records; only the id,
// name and role are set. The tests hand such plain values to PhoneTab's functions and compare the
// returned texts, rows and buttons, so no window, controller or keyring takes part. The id is what
// joins a phone to its tunnels and key states, while the name is only ever shown, wrapped by iso
// in the expected texts.
DeviceInfo device(std::string id, std::string name) {
    DeviceInfo info;
    info.id = std::move(id);
    info.name = std::move(name);
    info.role = DeviceRole::phone;
    return info;
}

// PhoneTab::pairing turns an optional phase and this computer's name into everything the pairing
// section shows. An empty optional means that no pairing has been started, which is a different
// state from one that expired or was rejected.
TEST(PhoneTabTexts, EveryPairingPhaseSaysWhatToDoNextAndOffersItsButtons) {
    struct Case {
        // Empty stands for no pairing at all and must map to TabPhase::none with the "Add phone"
        // button.
        std::optional<PairingPhase> phase;
        TabPhase shown;
        std::string text;
        std::string caption;
        std::string code;
        Tone tone;
        std::vector<std::pair<std::string, Action>> buttons;
        // True in waiting, verify and waitingForPeer, where an attempt is still open; false before
        // one starts and after it ends.
        bool running;
    };
    // Names and rejection reasons come from outside the tab's own wording, so the expected texts
    // wrap them in iso, while the tab's own words stay bare. Button order counts: in verify the
    // refusing button comes before the confirming one.
    const Case cases[] = {
        {std::nullopt, TabPhase::none, "", "Open Lanternfig on your phone first, on the same local network.", "",
         Tone::plain, {{"Add phone\u2026", Action::addPhone}}, false},
        {PairingPhase::waiting(), TabPhase::waiting, "On your phone, open Lanternfig and choose \u201c" + iso("Ada's laptop") + "\u201d.",
         "", "", Tone::busy, {{"Cancel", Action::cancel}}, true},
        {PairingPhase::verify("268 246", "Bea's phone"), TabPhase::verify, "Does " + iso("Bea's phone") + " show this code?",
         "Only continue if the code on your phone is exactly the same.", "268 246", Tone::plain,
         {{"They don't match", Action::codesDiffer}, {"Codes match", Action::codesMatch}}, true},
        {PairingPhase::waitingForPeer("268 246"), TabPhase::waitingForPeer,
         "Waiting for you to confirm the same code on your phone\u2026", "", "268 246", Tone::busy,
         {{"Cancel", Action::cancel}}, true},
        {PairingPhase::paired(device("a1", "Bea's phone")), TabPhase::paired, iso("Bea's phone") + " is paired.", "", "",
         Tone::success, {{"Done", Action::done}}, false},
        {PairingPhase::rejected("The codes didn't match."), TabPhase::rejected, iso("The codes didn't match."),
         "Nothing was paired.", "",
         Tone::warning, {{"Try again", Action::tryAgain}}, false},
        // A sentence that says so already is not followed by it again.
        {PairingPhase::rejected("The other device didn't follow the pairing steps. Nothing was paired."),
         TabPhase::rejected, iso("The other device didn't follow the pairing steps. Nothing was paired."), "", "",
         Tone::warning, {{"Try again", Action::tryAgain}}, false},
        // Another device's attempt stopped halfway; the window waits on.
        {PairingPhase::waiting(true), TabPhase::waiting,
         "On your phone, open Lanternfig and choose \u201c" + iso("Ada's laptop") + "\u201d.",
         "Another device tried to pair and stopped.", "", Tone::busy, {{"Cancel", Action::cancel}}, true},
        {PairingPhase::expired(), TabPhase::expired, "Pairing timed out.", "Nothing was paired.", "", Tone::secondary,
         {{"Try again", Action::tryAgain}}, false},
    };
    for (const Case& c : cases) {
        const auto view = PhoneTab::pairing(c.phase, "Ada's laptop");
        // The trace prints the enum's number. Waiting and rejected each occur twice in the table,
        // so for those the compared text tells which case failed.
        SCOPED_TRACE(static_cast<int>(c.shown));
        EXPECT_EQ(view.phase, c.shown);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.caption, c.caption);
        EXPECT_EQ(view.code, c.code);
        EXPECT_EQ(view.tone, c.tone);
        EXPECT_EQ(view.running, c.running);
        // Reduced to label and action so that one vector comparison covers the number of buttons,
        // their order and what each one does.
        std::vector<std::pair<std::string, Action>> buttons;
        for (const auto& button : view.buttons) buttons.emplace_back(button.label, button.action);
        EXPECT_EQ(buttons, c.buttons);
        // Return presses "Codes match", and only there; refusing is the destructive one.
        for (const auto& button : view.buttons) {
            EXPECT_EQ(button.isDefault, button.action == Action::codesMatch) << button.label;
            EXPECT_EQ(button.destructive, button.action == Action::codesDiffer) << button.label;
        }
    }
    // The spoken form drops the gap between the groups and puts a space between the digits, so
    // "268 246" is read digit by digit and not as two numbers.
    EXPECT_EQ(PhoneTab::pairing(PairingPhase::verify("268 246", "x"), "").spokenCode, "2 6 8 2 4 6");
}

// A device under the name of a paired phone is said, in the verify step,
// to be another device; the code and the buttons stay as for any phone.
TEST(PhoneTabTexts, ANamesakeOfAPairedPhoneIsSaidToBeAnotherDevice) {
    // The third argument marks the name as already belonging to a paired phone. It is left out on
    // the next line, which gives the ordinary view to compare against.
    const auto namesake = PhoneTab::pairing(PairingPhase::verify("268 246", "Test phone", true), "Ada's laptop");
    const auto plain = PhoneTab::pairing(PairingPhase::verify("268 246", "Test phone"), "Ada's laptop");
    EXPECT_EQ(namesake.notice, "This is not the phone you paired as " + iso("Test phone") +
                                   ": it is a different device with the same name.");
    EXPECT_TRUE(plain.notice.empty());
    // The warning goes into its own notice field; if it were merged into the question, the text
    // would no longer equal the ordinary one.
    EXPECT_EQ(namesake.text, plain.text);
    EXPECT_EQ(namesake.buttons, plain.buttons);
}

// The second argument of details says whether a host is running. It only affects the placeholder,
// since lines are shown either way.
TEST(PhoneTabTexts, DetailsShowTheLastFourteenLinesOrSayWhyThereAreNone) {
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back("line " + std::to_string(i));
    const auto shown = PhoneTab::details(twenty, true);
    ASSERT_EQ(shown.lines.size(), 14u);
    EXPECT_EQ(shown.lines.front(), "line 7");
    EXPECT_EQ(shown.lines.back(), "line 20");
    EXPECT_TRUE(shown.placeholder.empty());

    // Fewer lines than the limit are shown whole, in their given order and without padding.
    EXPECT_EQ(PhoneTab::details({"a", "b"}, true).lines, (std::vector<std::string>{"a", "b"}));
    // With no lines, a running host means that nothing has happened yet; without a host, the
    // placeholder says how to start one.
    EXPECT_EQ(PhoneTab::details({}, true).placeholder, "Nothing yet.");
    EXPECT_EQ(PhoneTab::details({}, false).placeholder, "Not listening: sync starts when you add a phone.");
    // Without a host its own lines (what the keyring said) come below the reason.
    const auto off = PhoneTab::details({"keyring: secret_service_get_sync: locked"}, false);
    EXPECT_EQ(off.placeholder, "Not listening: sync starts when you add a phone.");
    EXPECT_EQ(off.lines, (std::vector<std::string>{"keyring: secret_service_get_sync: locked"}));
}

// candidates is given all servers and this user's id. It drops those that may not be shared and
// keeps the rest in their incoming order.
TEST(PhoneTabTexts, OnlyWebServersListeningOnLoopbackMayBeShared) {
    Server vite = testing::makeServer(5173, 11, "node");
    vite.provider = testing::makeProvider("Vite");
    Server secure = testing::makeServer(8443, 12, "caddy", Scheme::https);
    Server onIPv6 = testing::makeServer(testing::makeEndpoint(3000, Scheme::http, {"::1"}), testing::makeProcess(13));
    Server everywhere = testing::makeServer(testing::makeEndpoint(8080, Scheme::http, {"0.0.0.0"}),
                                            testing::makeProcess(14, "python3"));
    // One address outside loopback is enough to exclude a server, even though it also listens on
    // 127.0.0.1.
    Server lanAndLoopback = testing::makeServer(testing::makeEndpoint(8081, Scheme::http, {"127.0.0.1", "192.168.1.5"}),
                                                testing::makeProcess(15));
    // This fails on its scheme alone: sharing takes http and https, and a plain tcp listener is no
    // web server.
    Server database = testing::makeServer(5432, 16, "postgres", Scheme::tcp);
    // Accepted and refused servers are mixed on purpose, so the result also shows that filtering
    // leaves the order alone: vite, secure, onIPv6.
    std::vector<Server> all = {vite, everywhere, secure, database, lanAndLoopback, onIPv6};
    // The vector holds copies, so the user id is set on these and not on the variables above.
    // Without it each server would be refused for its unknown owner, whatever its address.
    for (auto& server : all) server.process.uid = 1000;  // this user's
    const auto list = PhoneTab::candidates(all, 1000);
    std::vector<std::string> titles;
    for (const auto& candidate : list) titles.push_back(candidate.title + " / " + candidate.processName);
    // A server with a known provider is titled by it, as Vite is here; the others fall back to the
    // process name. The process name is given separately in both cases.
    EXPECT_EQ(titles, (std::vector<std::string>{iso("Vite") + " on :5173 / " + iso("node"),
                                                iso("caddy") + " on :8443 / " + iso("caddy"),
                                                iso("node") + " on :3000 / " + iso("node")}));
    // The sharing key is made of the port and the bare process name, without the isolate marks
    // that the shown title carries.
    EXPECT_EQ(list.front().key, (SharedServerKey{5173, "node"}));
    EXPECT_EQ(list.front().serverID, vite.id);
}

// Only this user's servers whose owner Lanternfig can see are offered, and
// never a listener of Lanternfig's own programs (a phone test program's
// tunnel end leads back into the sync).
TEST(PhoneTabTexts, OnlyThisUsersVisibleServersThatAreNotOursMayBeShared) {
    // Each case changes one property of a process that would otherwise be offered, so a refusal
    // can only come from that property.
    struct Case {
        const char* name;
        std::function<void(ProcessIdentity&)> owner;
        bool offered;
    };
    const Case cases[] = {
        {"this user's", [](ProcessIdentity&) {}, true},
        {"another user's", [](ProcessIdentity& p) { p.uid = 0; }, false},
        {"an owner whose user is unknown", [](ProcessIdentity& p) { p.uid.reset(); }, false},
        {"a holder Lanternfig cannot see (pid 0)", [](ProcessIdentity& p) { p.pid = 0; }, false},
        {"a process that may not be inspected", [](ProcessIdentity& p) { p.restricted = true; }, false},
        {"a phone test program's tunnel end",
         [](ProcessIdentity& p) { p.executablePath = testing::binDir() + "/lanternfig-phone-test-client"; }, false},
    };
    for (const Case& c : cases) {
        // The starting point that passes: a visible process of user 1000 with an ordinary program
        // path. The first case leaves it unchanged and so guards the others against passing for a
        // wrong reason.
        ProcessIdentity process = testing::makeProcess(11, "node");
        process.uid = 1000;
        process.executablePath = "/usr/bin/node";
        // Runs after the defaults are set, since they would otherwise overwrite the case's change.
        c.owner(process);
        const Server server = testing::makeServer(testing::makeEndpoint(5173), process);
        EXPECT_EQ(PhoneTab::candidates({server}, 1000).size(), c.offered ? 1u : 0u) << c.name;
    }
}

// tunnelRows joins three inputs: the session gives the port, its phone id finds the name, and its
// session id finds the counters.
TEST(PhoneTabTexts, TunnelRowsNameTheirPhoneAndCountConnectionsAndBytes) {
    // These are session ids, not phone ids; the counters are looked up by them.
    const Uuid known = Uuid::random(), stranger = Uuid::random();
    const std::vector<TunnelSessionInfo> tunnels = {
        {known, "p1", "s1", 5173, Timestamp::fromSeconds(2000)},
        {stranger, "gone", "s2", 3000, Timestamp::fromSeconds(2000)},
    };
    // Only "p1" is on record. The tunnel of "gone" therefore has no name to show, and its row says
    // "A phone".
    std::vector<TrustedDevice> phones = {{device("p1", "Bea's phone"), Timestamp::fromSeconds(1), {}, {}}};
    TunnelStats stats;
    stats.connections = 1;
    stats.bytesFromServer = 1'500'000;
    stats.bytesToServer = 999;
    // Counters are passed for the first session only, so the second row must have an empty stats
    // line and not one full of zeros.
    const auto rows = PhoneTab::tunnelRows(tunnels, phones, {{known, stats}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, iso("Bea's phone") + " is viewing :5173");
    // Bytes from the server are those sent to the phone, and bytes to the server are those
    // received from it. The two amounts differ, so a swap would show.
    EXPECT_EQ(rows[0].statsLine, "1 connection \u00b7 1.5 MB sent to the phone \u00b7 999 bytes received");
    EXPECT_EQ(rows[1].title, "A phone is viewing :3000");
    EXPECT_TRUE(rows[1].statsLine.empty());

    // Only a count of one takes the singular, so zero reads "0 connections".
    for (std::int64_t count : {0, 2, 17}) {
        stats.connections = count;
        // Cuts the line before its first separator, leaving just the connection count to compare.
        EXPECT_EQ(PhoneTab::statsLine(stats).substr(0, PhoneTab::statsLine(stats).find(" \u00b7")),
                  std::to_string(count) + " connections");
    }

    // Units are decimal. KB are rounded to whole numbers, MB show one decimal and GB two. The unit
    // is chosen after rounding: 999,499 is still 999 KB, but 999,500 would round to 1000 KB and
    // becomes 1.0 MB. Zero and negative amounts both read "Zero KB".
    const std::pair<std::int64_t, const char*> amounts[] = {
        {0, "Zero KB"},       {1, "1 byte"},        {2, "2 bytes"},          {999, "999 bytes"},
        {1000, "1 KB"},       {1499, "1 KB"},       {12'345, "12 KB"},       {999'499, "999 KB"},
        {999'500, "1.0 MB"},  {1'500'000, "1.5 MB"}, {2'250'000'000, "2.25 GB"}, {-5, "Zero KB"},
    };
    for (const auto& [bytes, text] : amounts) EXPECT_EQ(PhoneTab::byteCountText(bytes), text) << bytes;
}

TEST(PhoneTabTexts, CountdownsShowWholeSecondsLeftAndStopAtZero) {
    // Fractions round up, so 1799.2 seconds still show 30:00, and 0:00 appears only once no time
    // is left. An hours part appears from 3600 seconds on: 3725 is 1 hour, 2 minutes and 5
    // seconds. Negative values and NaN show 0:00.
    const std::pair<double, const char*> cases[] = {
        {1800, "30:00"}, {1799.2, "30:00"}, {1799, "29:59"}, {61, "1:01"}, {0.3, "0:01"},
        {0, "0:00"},     {-40, "0:00"},     {3600, "1:00:00"}, {3725, "1:02:05"}, {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PhoneTab::countdownText(seconds), text) << seconds;
    // 105 seconds are one minute and 45 seconds.
    EXPECT_EQ(PhoneTab::pairingCountdown(105), "The pairing window closes in 1:45.");
}

TEST(PhoneTabTexts, PairedPhonesSayWhenTheyPairedAndWereLastActiveOrLostAccess) {
    // The expected dates hold for UTC only, as dateText writes them in the local time zone.
    testing::ScopedEnvironment zone("TZ", "UTC");
    // Makes the C library take up the TZ value just set before any date is formatted.
    tzset();
    // 2026-12-16 21:05:09 UTC.
    const Timestamp paired = Timestamp::fromSeconds(1797455109);
    const Timestamp now = paired + 3 * 86400;
    // The fields after the device are the time of pairing, the time access was removed and the
    // time last active; an empty one means that it never happened.
    const std::vector<TrustedDevice> phones = {
        {device("a", "Ada's phone"), paired, std::nullopt, std::nullopt},
        {device("b", "Bea's phone"), paired, std::nullopt, now - 300},
        {device("c", "Cy's phone"), paired, now - 7200, now - 9000},
    };
    // The current time is passed in, so the ages are exact: 300 seconds give 5 minutes and 7200
    // give 2 hours.
    const auto rows = PhoneTab::phoneRows(phones, {}, now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].statusLine, "Paired Dec 16, 2026 at 9:05 PM");
    EXPECT_EQ(rows[1].statusLine, "Paired Dec 16, 2026 at 9:05 PM \u00b7 last active 5 minutes ago");
    // Once access is removed, the line gives only that; the pairing date and the last activity,
    // 9000 seconds ago, are both dropped.
    EXPECT_EQ(rows[2].statusLine, "Access removed 2 hours ago");
    EXPECT_TRUE(rows[0].active);
    EXPECT_FALSE(rows[2].active);
    // The morning side of the twelve-hour clock; the next line is midnight, which must read 12:00
    // AM and not 0:00.
    EXPECT_EQ(PhoneTab::dateText(Timestamp::fromSeconds(1797413600)), "Dec 16, 2026 at 9:33 AM");
    EXPECT_EQ(PhoneTab::dateText(Timestamp::fromSeconds(1797379200)), "Dec 16, 2026 at 12:00 AM");

    // Ages are cut down to whole units, never rounded up: 3599 seconds are 59 minutes, 20 days are
    // 2 weeks and 200 days are 6 months. "yesterday" goes by 86400 elapsed seconds, not by the
    // calendar. A time in the future, as a changed clock can give, reads "just now".
    const std::pair<double, const char*> ages[] = {
        {-30, "just now"},        {0.5, "just now"},       {1, "1 second ago"},  {59, "59 seconds ago"},
        {60, "1 minute ago"},     {3599, "59 minutes ago"}, {3600, "1 hour ago"}, {86399, "23 hours ago"},
        {86400, "yesterday"},     {2 * 86400, "2 days ago"}, {7 * 86400, "last week"}, {20 * 86400, "2 weeks ago"},
        {30 * 86400, "last month"}, {200 * 86400, "6 months ago"}, {365 * 86400, "last year"},
        {3 * 365 * 86400, "3 years ago"},
    };
    for (const auto& [age, text] : ages) EXPECT_EQ(PhoneTab::relativeText(now - age, now), text) << age;
    tzset();
}

TEST(PhoneTabTexts, OutsideNamesCannotReorderTheTabsWordsOrBreakALogLine) {
    // A phone named with a right-to-left override and a pop: it stays one
    // isolate, its own controls gone, and the sentence reads as ours.
    const auto view = PhoneTab::pairing(PairingPhase::paired(device("a", "\u202eenohp s'aeB\u202c")), "");
    // Both direction controls are removed and the letters stay in their stored order, which is why
    // the expected name is spelled backwards.
    EXPECT_EQ(view.text, iso("enohp s'aeB") + " is paired.");
    // A log line that took in a newline from the network stays one line.
    const auto shown = PhoneTab::details({"hello from x\nidentity: forged"}, true);
    // Counting the lines shows that the newline neither splits the entry nor lets its second half
    // pass for a line of its own.
    ASSERT_EQ(shown.lines.size(), 1u);
    EXPECT_EQ(shown.lines[0].find('\n'), std::string::npos);
    // The newline is replaced by U+FFFD and not just dropped, so it stays visible that something
    // was there.
    EXPECT_NE(shown.lines[0].find("\ufffd"), std::string::npos);
    // A name of any length is bounded.
    const std::string huge(100000, 'x');
    const std::vector<TrustedDevice> hugeName = {{device("b", huge), Timestamp::fromSeconds(1), {}, {}}};
    // The limit applies to the name itself. The six extra bytes leave room for the opening and
    // closing isolate marks, three bytes each in UTF-8.
    EXPECT_LE(PhoneTab::phoneRows(hugeName, {}, Timestamp::fromSeconds(2))
                  .front()
                  .name.size(),
              OutsideText::byteLimit + 6);
}

// An active phone whose pair key is missing or cannot be read says so on
// its row, in words a user can act on; a readable one says nothing more. A
// removed phone whose key the keyring kept says that it is still there.
TEST(PhoneTabTexts, APhoneWhoseKeyCannotBeReadSaysSoOnItsRow) {
    const Timestamp now = Timestamp::fromSeconds(1797455109);
    // The first four are active. The last two had access removed, which calls for a different
    // message about a key.
    const std::vector<TrustedDevice> phones = {
        {device("a", "Ada's phone"), now, std::nullopt, std::nullopt},
        {device("b", "Bea's phone"), now, std::nullopt, std::nullopt},
        {device("c", "Cy's phone"), now, std::nullopt, std::nullopt},
        {device("d", "Dee's phone"), now, std::nullopt, std::nullopt},
        {device("e", "Eve's phone"), now, now, std::nullopt},
        {device("f", "Flo's phone"), now, now, std::nullopt},
    };
    using State = PairKeyHealth::State;
    // Keyed by phone id. The entry for "d" is left out on purpose, to cover a phone whose key has
    // not been looked up.
    const std::map<std::string, PairKeyHealth> keys = {
        {"a", {State::readable, {}}},
        {"b", {State::missing, {}}},
        {"c", {State::unreadable, {KeyringProblem::locked, "secret_item_load_secret_sync: Cannot get secret"}}},
    };
    // The last argument holds the ids whose keys are still waiting to be deleted. "a" is in it too
    // but is active, so its row must stay silent: a leftover key matters only for a removed phone.
    const auto rows = PhoneTab::phoneRows(phones, keys, now, {"a", "e"});
    EXPECT_EQ(rows[0].keyProblem, "");
    EXPECT_EQ(rows[1].keyProblem,
              "Its pairing key is missing from the keyring, so it can't connect. Remove it and pair it again.");
    // The kind of problem picks the sentence; the keyring library's own message is not put on the
    // row.
    EXPECT_EQ(rows[2].keyProblem,
              "Its pairing key can't be read: the keyring is locked. To let it connect, unlock it.");
    EXPECT_EQ(rows[3].keyProblem, "") << "not asked about: taken as readable";
    EXPECT_EQ(rows[4].keyProblem,
              "Its pairing key is still in the keyring, which couldn't be opened to delete it. Lanternfig deletes it "
              "once the keyring opens.");
    // Removed, and not among the leftover keys, so there is nothing to report.
    EXPECT_EQ(rows[5].keyProblem, "");
}

TEST(PhoneTabTexts, RemovalQuestionNamesThePhone) {
    // The argument is an optional name; without one the question still makes sense, as the next
    // line checks.
    EXPECT_EQ(PhoneTab::removalTitle(std::string("Bea's phone")), "Remove " + iso("Bea's phone") + "?");
    EXPECT_EQ(PhoneTab::removalTitle(std::nullopt), "Remove this phone?");
}

}  // namespace
}  // namespace lanternfig
