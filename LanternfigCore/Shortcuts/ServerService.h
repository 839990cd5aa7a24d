#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Companion/CompanionAnswers.h"
#include "Companion/ProtectionPolicy.h"
#include "Discovery/ServerModel.h"
#include "Shortcuts/BrowserOpener.h"
#include "Shortcuts/IntentFailure.h"
#include "Support/Url.h"

namespace lanternfig {

// The questions and actions of the shortcuts (the `lanternfig` subcommands
// and the application's D-Bus methods), independent of any running model:
// each use scans and probes afresh, and nothing here marks a port as stopped
// or refreshes a panel. Built fresh for every invocation. Every operation
// blocks its thread (a scan, up to 6 probes at once of 1.5 s, a stop of up
// to 20 s) and reports failures as IntentFailure with one sentence.
struct ServerService {
    // The identified servers of this computer, or only those on `port` when one
    // is given (a question about one port probes that port alone); throws
    // when the socket table cannot be read.
    using Scan = std::function<std::vector<Server>(std::optional<std::int64_t> port)>;
    // One stop request to the Companion.
    using Companion = std::function<CompanionKillAnswer(const std::string& serverID, bool force)>;
    // Whether the address was handed to the browser, and if not, why.
    using OpenURL = std::function<BrowserOpener::Outcome(const Url& url)>;
    using Copy = std::function<void(const std::string& text)>;

    // What stopping the server on a port would take.
    struct StopPlan {
        enum class Kind { ready, blocked };
        Kind kind = Kind::ready;
        std::optional<Server> server;       // ready
        std::vector<std::string> warnings;  // ready: the policy's, possibly none
        std::string reason;                 // blocked

        static StopPlan ready(Server server, std::vector<std::string> warnings) {
            return {Kind::ready, std::move(server), std::move(warnings), {}};
        }
        static StopPlan blocked(std::string reason) { return {Kind::blocked, std::nullopt, {}, std::move(reason)}; }

        bool operator==(const StopPlan&) const = default;
    };

    // A stop the Companion reported on: its sentence, and what happened.
    struct StopAnswer {
        std::string sentence;
        CompanionKillResult::Outcome outcome = CompanionKillResult::Outcome::terminated;

        bool operator==(const StopAnswer&) const = default;
    };

    static constexpr const char* scanFailedText = "Lanternfig couldn't read the list of listening ports.";
    static constexpr const char* stopTimedOutText = "Stopping didn't answer in time.";
    static constexpr const char* noCompanionText =
        "The Lanternfig Companion isn't running, and stopping servers needs it. Start lanternfig-companion, then "
        "try again.";
    static constexpr std::size_t summaryLimit = 12;

    Scan scan;
    Companion companion;
    ProtectionPolicy policy;
    OpenURL openURL;
    Copy copy;

    // A fresh enricher with the application's settings, the Companion of the
    // user's real home, the current policy, and the browser through xdg-open.
    // With `probe` false nothing is contacted: servers are identified from
    // their process and port alone, and none counts as a web server.
    // Copying needs a clipboard, which only a program with a display has: it
    // is left empty here and set by the program that can.
    static ServerService live(bool probe = true);
    // Each server's provider from its process and port alone, as when nothing may be contacted.
    static void identifyWithoutProbing(std::vector<Server>& servers);

    // Sorted by port; the scan's order on one port.
    std::vector<Server> list(bool includeNonWeb, std::optional<std::int64_t> port = std::nullopt) const;
    bool isInUse(std::int64_t port) const;
    Server lookup(std::int64_t port) const;
    // "Opened http://localhost:5173."
    std::string open(std::int64_t port) const;
    StopPlan plan(std::int64_t port) const;
    // The sentence of any outcome but still running, which fails.
    StopAnswer stop(const Server& server, bool force) const;
    // What `copy` was given.
    std::string copyAddress(std::int64_t port) const;
    // "2 servers: 3000 Vite, 8080 python3": the web servers, or every listener.
    std::string summary(bool includeNonWeb = false) const;
};

}  // namespace lanternfig
