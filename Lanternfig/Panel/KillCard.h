#pragma once

#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Stopping/KillCoordinator.h"

namespace lanternfig {

// What the stop overlay shows for one phase of a stop flow: decided here, so
// the card's view only binds. Outside names (the server's title, its process
// name, the Companion's and the policy's sentences) are carried as they are;
// the view draws them as plain text.
struct KillCard {
    enum class Tone { none, kill, warning, success };

    struct Button {
        enum class Look { kill, plain, pill };
        enum class Key { none, accept, cancel };  // Return, Escape
        enum class Action { confirm, force, dismiss };

        std::string label;
        std::string glyph;  // empty: a text-only button
        Look look = Look::pill;
        Key key = Key::none;
        Action action = Action::dismiss;

        bool operator==(const Button&) const = default;
    };

    std::string glyph;  // the header's symbol; empty: no header
    Tone tone = Tone::none;
    std::string title;
    std::string detail;                 // process, pid and port of the confirmation
    std::vector<std::string> warnings;  // the policy's warnings, in its order
    std::vector<std::string> bodies;
    std::string progress;  // non-empty: a progress row and nothing else
    bool burst = false;    // the success card's port line may carry the burst
    std::vector<Button> buttons;

    bool empty() const { return title.empty() && progress.empty(); }
    bool operator==(const KillCard&) const = default;

    static KillCard make(const KillCoordinator::Phase& phase, const Server& server);
};

}  // namespace lanternfig
