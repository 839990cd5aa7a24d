// The stop card for every phase and outcome: symbol, colour role, title,
// texts and buttons with their keys and actions.
#include "Panel/KillCard.h"
#include "Processes/RunningProgram.h"

#include <gtest/gtest.h>

#include "Rows/RowFixtures.h"

namespace lanternfig {
namespace {

using Button = KillCard::Button;
using Phase = KillCoordinator::Phase;
using Outcome = CompanionKillResult::Outcome;
using Tone = KillCard::Tone;

// A result whose message is recognisable, so a case can tell whether the card passes it on or uses
// its own words: a `refused` card shows it, a `terminated` one shows the freed port instead.
CompanionKillResult cardResult(Outcome outcome) {
    CompanionKillResult result;
    result.outcome = outcome;
    result.message = "The Companion's own sentence.";
    return result;
}

// This button has no key of its own, unlike Cancel and Leave running, though all three dismiss the
// card.
const Button okButton{"OK", "", Button::Look::pill, Button::Key::none, Button::Action::dismiss};
// Confirming is the one action here bound to the accept key.
const Button stopButton{"Stop", "power", Button::Look::kill, Button::Key::accept, Button::Action::confirm};
const Button cancelButton{"Cancel", "", Button::Look::plain, Button::Key::cancel, Button::Action::dismiss};
// Forcing can lose unsaved data, and the expected button has no key, so the accept key must not be
// tied to it.
const Button forceButton{"Force Stop", "bolt", Button::Look::kill, Button::Key::none, Button::Action::force};
// Same key and action as Cancel; only the label differs, because by now a polite request has
// already been made and ignored.
const Button leaveButton{"Leave running", "", Button::Look::plain, Button::Key::cancel, Button::Action::dismiss};

// Each row pairs a phase with the whole card expected for it, and every row uses the same server,
// so differences between cards come from the phase alone. A new phase or outcome needs a row of
// its own here, since nothing in the loop notices one that is absent.
TEST(KillCardTable, EveryPhaseAndOutcomeGivesItsCard) {
    // The web server's provider is "Vite"; its process is node, pid 4242, port 5173.
    const Server server = rowtests::webServer();
    // Must stay the same text as the one `cardResult` puts in its message, or the rows that expect
    // it fail.
    const std::string message = "The Companion's own sentence.";
    // Shared by the failed phase and by four finished outcomes: still running, stale, permission
    // denied and failed.
    const std::string couldNot = "Couldn't stop Vite";
    // The last two fields have defaults, so most rows stop at the buttons. The terminated row has
    // to spell out an empty progress text to reach `burst`, which it alone sets.
    struct Case {
        const char* name;
        Phase phase;
        std::string glyph;
        Tone tone;
        std::string title;
        std::vector<std::string> bodies;
        std::vector<Button> buttons;
        std::string progress = {};
        bool burst = false;
    };
    // The outcome does not settle the card by itself. `stillRunning` under `askForce` gives a
    // warning with Force Stop and Leave running, while under `finished` it gives the "Couldn't
    // stop" card with just OK. In the same way `needsCompanion` has three texts, chosen by its
    // arguments.
    const Case cases[] = {
        {"idle", Phase::idle(), "", Tone::none, "", {}, {}},
        {"checking", Phase::checking(), "", Tone::none, "", {}, {}, "Checking\u2026"},
        {"blocked", Phase::blocked("It is init."), "lock", Tone::kill, "Lanternfig won't stop Vite",
         {"It is init.", "This protection can't be turned off."}, {okButton}},
        {"needs the Companion", Phase::needsCompanion(), "power", Tone::kill, "Can't stop Vite from here",
         {"Stopping servers isn't available to this copy of Lanternfig right now. You can still open or copy its "
          "address."},
         {okButton}},
        {"updated under it", Phase::needsCompanion(false, std::string(RunningProgram::updatedText)), "power",
         Tone::kill, "Can't stop Vite from here",
         {"Lanternfig was updated since it started. Quit Lanternfig and open it again to stop servers. You can "
          "still open or copy its address."},
         {okButton}},
        {"no Companion running", Phase::needsCompanion(true), "power", Tone::kill, "Can't stop Vite from here",
         {"The Lanternfig Companion isn't running, and stopping servers needs it. Start lanternfig-companion, then "
          "try again. You can still open or copy its address."},
         {okButton}},
        {"confirming", Phase::confirming({}), "power", Tone::kill, "Stop Vite?",
         {"It's asked to quit politely first, then checked to make sure it stayed stopped."},
         {stopButton, cancelButton}},
        {"working", Phase::working(false), "", Tone::none, "", {}, {}, "Stopping Vite\u2026"},
        {"working, forced", Phase::working(true), "", Tone::none, "", {}, {}, "Force-stopping Vite\u2026"},
        {"ask to force", Phase::askForce(cardResult(Outcome::stillRunning)), "alert", Tone::warning,
         "Vite ignored the request",
         {message, "Force-stopping ends it immediately. Anything it hasn't saved is lost."},
         {forceButton, leaveButton}},
        {"failed", Phase::failed("No answer."), "alert", Tone::kill, couldNot, {"No answer."}, {okButton}},
        {"terminated", Phase::finished(cardResult(Outcome::terminated)), "check-circle", Tone::success,
         "Stopped Vite", {"Port 5173 is free."}, {}, "", true},
        {"respawned", Phase::finished(cardResult(Outcome::respawned)), "refresh", Tone::warning,
         "Stopped, but it came back",
         {message, "A file watcher, supervisor or systemd service is restarting it. Stop that instead."},
         {okButton}},
        {"refused", Phase::finished(cardResult(Outcome::refused)), "lock", Tone::kill, "Lanternfig won't stop Vite",
         {message}, {okButton}},
        {"still running", Phase::finished(cardResult(Outcome::stillRunning)), "alert", Tone::kill, couldNot,
         {message}, {okButton}},
        {"stale", Phase::finished(cardResult(Outcome::stale)), "alert", Tone::kill, couldNot, {message}, {okButton}},
        {"permission denied", Phase::finished(cardResult(Outcome::permissionDenied)), "alert", Tone::kill, couldNot,
         {message}, {okButton}},
        {"failed outcome", Phase::finished(cardResult(Outcome::failed)), "alert", Tone::kill, couldNot, {message},
         {okButton}},
    };
    // The checks are EXPECTs, so one wrong field does not hide the others or the later rows; the
    // trace adds the row's name to each failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KillCard card = KillCard::make(c.phase, server);
        EXPECT_EQ(card.glyph, c.glyph);
        EXPECT_EQ(card.tone, c.tone);
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.bodies, c.bodies);
        // Compares label, glyph, look, key and action, and the order too: Stop comes before
        // Cancel.
        EXPECT_EQ(card.buttons, c.buttons);
        EXPECT_EQ(card.progress, c.progress);
        EXPECT_EQ(card.burst, c.burst);
        // A card is empty when it has neither title nor progress. Idle is; checking is not, as it
        // has a progress text without a title.
        EXPECT_EQ(card.empty(), c.title.empty() && c.progress.empty());
        // Only the confirmation names the process, and only it lists warnings.
        EXPECT_EQ(card.detail.empty(), c.phase.kind != Phase::Kind::confirming);
    }
}

// Covers what the table leaves out: the exact detail line, the warnings, and a server without a
// provider, whose title falls back to the process name.
TEST(KillCardTable, TheConfirmationNamesTheProviderInItsTitleAndTheProcessInItsDetail) {
    const Server withProvider = rowtests::webServer();
    const Server withoutProvider = rowtests::plainTcp();
    // Three distinct entries, so a card that dropped, merged or reordered warnings would not
    // compare equal.
    const std::vector<std::string> warnings = {"first", "second", "third"};

    const KillCard card = KillCard::make(Phase::confirming(warnings), withProvider);
    EXPECT_EQ(card.title, "Stop Vite?");
    // The title says Vite while the detail says node: the detail keeps to the process even when a
    // provider is known, followed by its pid and port.
    EXPECT_EQ(card.detail, "node, pid 4242 \u00B7 :5173");
    EXPECT_EQ(card.warnings, warnings);

    // Without a provider, postgres appears in both title and detail, and an empty list of warnings
    // stays empty.
    const KillCard plain = KillCard::make(Phase::confirming({}), withoutProvider);
    EXPECT_EQ(plain.title, "Stop postgres?");
    EXPECT_EQ(plain.detail, "postgres, pid 4242 \u00B7 :5432");
    EXPECT_TRUE(plain.warnings.empty());
}

}  // namespace
}  // namespace lanternfig
