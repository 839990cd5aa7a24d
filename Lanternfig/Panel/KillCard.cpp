/*
 * Turns one phase of a stop flow and its server into the card to show, with no state kept between
 * calls. The phase kind decides the shape: idle gives an empty card, checking and working a
 * progress text alone, the others a header with bodies. A finished phase is split further by its
 * outcome, and whatever has no card of its own ends in the shared "Couldn't stop" card.
 */
#include "KillCard.h"

#include "Monitoring/ServerLabels.h"
#include "Stopping/StopUnavailable.h"

namespace lanternfig {

namespace {

using Button = KillCard::Button;
using Kind = KillCoordinator::Phase::Kind;
using Outcome = CompanionKillResult::Outcome;

constexpr char cardEllipsis[] = "\u2026";

// With Key::none neither Return nor Escape presses this button; it is reached by its index alone.
Button cardOkButton() { return {"OK", "", Button::Look::pill, Button::Key::none, Button::Action::dismiss}; }

KillCard cardHeaded(std::string glyph, KillCard::Tone tone, std::string title) {
    KillCard card;
    card.glyph = std::move(glyph);
    card.tone = tone;
    card.title = std::move(title);
    return card;
}

KillCard cardCouldNotStop(const std::string& name, std::string message) {
    KillCard card = cardHeaded("alert", KillCard::Tone::kill, "Couldn't stop " + name);
    card.bodies = {std::move(message)};
    card.buttons = {cardOkButton()};
    return card;
}

KillCard cardFinished(const CompanionKillResult& result, const Server& server, const std::string& name) {
    switch (result.outcome) {
    case Outcome::terminated: {
        KillCard card = cardHeaded("check-circle", KillCard::Tone::success, "Stopped " + name);
        // This card has no button, so nothing on it dismisses it: it stays until the flow's phase
        // changes.
        card.bodies = {"Port " + std::to_string(server.endpoint.port) + " is free."};
        card.burst = true;
        return card;
    }
    case Outcome::respawned: {
        KillCard card = cardHeaded("refresh", KillCard::Tone::warning, "Stopped, but it came back");
        card.bodies = {result.message,
                       "A file watcher, supervisor or systemd service is restarting it. Stop that instead."};
        card.buttons = {cardOkButton()};
        return card;
    }
    case Outcome::refused: {
        KillCard card = cardHeaded("lock", KillCard::Tone::kill, "Lanternfig won't stop " + name);
        card.bodies = {result.message};
        card.buttons = {cardOkButton()};
        return card;
    }
    // Listed by name instead of under a default, so a compiler that checks switches can point out
    // an outcome added later.
    case Outcome::stillRunning:
    case Outcome::stale:
    case Outcome::permissionDenied:
    case Outcome::failed:
        break;
    }
    return cardCouldNotStop(name, result.message);
}

}  // namespace

KillCard KillCard::make(const KillCoordinator::Phase& phase, const Server& server) {
    const std::string name = ServerLabels::title(server);
    switch (phase.kind) {
    case Kind::idle:
        return {};
    case Kind::checking: {
        KillCard card;
        card.progress = std::string("Checking") + cardEllipsis;
        return card;
    }
    case Kind::blocked: {
        KillCard card = cardHeaded("lock", Tone::kill, "Lanternfig won't stop " + name);
        card.bodies = {phase.text, "This protection can't be turned off."};
        card.buttons = {cardOkButton()};
        return card;
    }
    case Kind::needsCompanion: {
        KillCard card = cardHeaded("power", Tone::kill, "Can't stop " + name + " from here");
        // The phase's own text wins, and the general reason stands in only when that text is
        // empty. Another sentence is joined on after a space, so the reason has to be a full
        // sentence itself.
        const std::string why = phase.text.empty() ? StopUnavailable::why(phase.companionMissing) : phase.text;
        card.bodies = {why + " You can still open or copy its address."};
        card.buttons = {cardOkButton()};
        return card;
    }
    case Kind::confirming: {
        KillCard card = cardHeaded("power", Tone::kill, "Stop " + name + "?");
        // For a process node with pid 4321 on port 3000 this reads "node, pid 4321 · :3000".
        card.detail = server.process.name + ", pid " + std::to_string(server.process.pid) + " \u00B7 :" +
                      std::to_string(server.endpoint.port);
        card.warnings = phase.warnings;
        card.bodies = {"It's asked to quit politely first, then checked to make sure it stayed stopped."};
        card.buttons = {{"Stop", "power", Button::Look::kill, Button::Key::accept, Button::Action::confirm},
                        {"Cancel", "", Button::Look::plain, Button::Key::cancel, Button::Action::dismiss}};
        return card;
    }
    case Kind::working: {
        KillCard card;
        card.progress = (phase.force ? "Force-stopping " : "Stopping ") + name + cardEllipsis;
        return card;
    }
    case Kind::askForce: {
        KillCard card = cardHeaded("alert", Tone::warning, name + " ignored the request");
        // Without a result the first body is an empty string, so the warning about unsaved work
        // stays the second entry.
        card.bodies = {phase.result ? phase.result->message : std::string(),
                       "Force-stopping ends it immediately. Anything it hasn't saved is lost."};
        // Force Stop answers to no key, unlike Stop on the confirmation card: Return does nothing
        // here, while Escape leaves the server running.
        card.buttons = {{"Force Stop", "bolt", Button::Look::kill, Button::Key::none, Button::Action::force},
                        {"Leave running", "", Button::Look::plain, Button::Key::cancel, Button::Action::dismiss}};
        return card;
    }
    case Kind::finished:
        // A finished phase without a result counts as a failure, since nothing then says that the
        // server stopped.
        if (phase.result) return cardFinished(*phase.result, server, name);
        return cardCouldNotStop(name, {});
    case Kind::failed:
        return cardCouldNotStop(name, phase.text);
    }
    // Each case above returns, so only a value outside the named kinds gets here, and it shows as
    // no card.
    return {};
}

}  // namespace lanternfig
