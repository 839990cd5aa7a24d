#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Discovery/ServerModel.h"

namespace lanternfig {

class ClipboardWriting;
class SettingsStore;
class UrlOpening;

// The seven row actions every row control calls. A host (the popover or the
// floating panel) builds them for its own surface; `canStop` gates every
// stop control, but for one: while the Companion says it cannot serve,
// `stopUnavailable` tells why, and the row's muted Stop button asks for a
// stop all the same, whose card says why or, with the Companion back,
// stops.
struct ServerActions {
    using Action = std::function<void(const Server&)>;
    // Runs later, on the GUI thread, once the browser opener has answered:
    // an empty text when the address opened, else the sentence that says
    // what failed.
    using OpenDone = std::function<void(const QString& failure)>;

    // Opens the server's address; `done` (which may be empty) hears how it went.
    std::function<void(const Server&, OpenDone done)> open;
    Action copy;
    Action kill;
    bool canStop = false;
    std::string stopUnavailable;
    Action hidePort;
    Action hideProcess;
    Action copyPort;

    // What a host needs to build the actions.
    struct Services {
        std::shared_ptr<UrlOpening> opener;
        std::shared_ptr<ClipboardWriting> clipboard;
        SettingsStore* settings = nullptr;
        // Re-applies the list options without a scan, so a hidden row goes at once.
        std::function<void()> reapplyListOptions;
        // Starts a stop of the server from this host's surface and returns at
        // once (the stop coordinator's request).
        std::function<void(const Server&)> requestStop;
        bool canStop = false;
        // Why stopping is off, when the Companion said (StopUnavailable::why).
        std::string stopUnavailable;
    };
    static ServerActions make(Services services);
};

}  // namespace lanternfig
