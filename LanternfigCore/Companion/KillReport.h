#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// What one attempt to stop a server came to. A stop never fails: every way it
// can end is one of these results, each with the facts the user needs.
struct KillReport {
    struct Result {
        enum class Kind { terminated, respawned, stillRunning, refused, stale, permissionDenied, failed };
        Kind kind = Kind::terminated;
        // refused, stale, failed: the sentence that says why.
        std::string text;
        // respawned: the server that now listens on the port.
        std::optional<Server> newServer;

        static Result terminated() { return {}; }
        static Result respawned(Server newServer) { return {Kind::respawned, {}, std::move(newServer)}; }
        static Result stillRunning() { return {Kind::stillRunning, {}, std::nullopt}; }
        static Result refused(std::string reason) { return {Kind::refused, std::move(reason), std::nullopt}; }
        static Result stale(std::string why) { return {Kind::stale, std::move(why), std::nullopt}; }
        static Result permissionDenied() { return {Kind::permissionDenied, {}, std::nullopt}; }
        static Result failed(std::string why) { return {Kind::failed, std::move(why), std::nullopt}; }

        bool operator==(const Result&) const = default;
    };

    Result result;
    // The server found by id; a placeholder (port 0, pid 0, "?") when none was.
    Server target;
    std::optional<std::int32_t> signal;
    std::vector<std::string> warnings;
    double elapsed = 0;

    // One or two sentences for the user, naming the target's process, pid and port.
    std::string message() const;

    bool operator==(const KillReport&) const = default;
};

}  // namespace lanternfig
