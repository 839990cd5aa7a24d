/*
 * Builds the sentence shown to the user from a report's outcome, its target and, after a respawn,
 * the new server. Refused, stale and failed outcomes carry their own text, which is passed on
 * unchanged.
 */
#include "Companion/KillReport.h"

namespace lanternfig {

std::string KillReport::message() const {
    const std::string pid = std::to_string(target.process.pid);
    const std::string port = std::to_string(target.endpoint.port);
    switch (result.kind) {
        case Result::Kind::terminated:
            return "Stopped " + target.process.name + " (pid " + pid + "). Port " + port + " is free.";
        case Result::Kind::respawned: {
            // The new server is optional even for a respawn, so placeholders "?" and "0" stand in
            // rather than an empty optional being read.
            std::string name = result.newServer ? result.newServer->process.name : "?";
            std::string newPid = result.newServer ? std::to_string(result.newServer->process.pid) : "0";
            return "Stopped pid " + pid + ", but " + name + " (pid " + newPid + ") is already listening on :" + port +
                   ". Something is restarting it.";
        }
        case Result::Kind::stillRunning:
            return "pid " + pid + " ignored the request and is still running.";
        case Result::Kind::permissionDenied:
            return "The system denied permission to signal pid " + pid + ".";
        case Result::Kind::refused:
        case Result::Kind::stale:
        case Result::Kind::failed:
            return result.text;
    }
    // Reached only if `kind` holds a value none of the cases names.
    return result.text;
}

}  // namespace lanternfig
