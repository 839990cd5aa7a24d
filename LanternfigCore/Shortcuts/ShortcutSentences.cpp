/*
 * Joins fixed wording with the caller's port, text or reason, and takes server names from
 * ServerLabels::title alone, so a server is called the same before and after it is stopped.
 */
#include "Shortcuts/ShortcutSentences.h"

#include "Monitoring/ServerLabels.h"

namespace lanternfig::ShortcutSentences {

std::string inUse(std::int64_t port, bool used) {
    return used ? "Yes, something is listening on port " + std::to_string(port) + "."
                : "No, port " + std::to_string(port) + " is free.";
}

std::string copied(const std::string& text) { return "Copied " + text; }

// The port comes from the caller, while stopped() reports server.endpoint.port. Without warnings
// the prompt ends at the question mark.
std::string stopPrompt(const Server& server, std::int64_t port, const std::vector<std::string>& warnings) {
    std::string prompt = "Stop " + ServerLabels::title(server) + " on port " + std::to_string(port) + "?";
    for (const auto& warning : warnings) prompt += " " + warning;
    return prompt;
}

std::string stopped(const Server& server) {
    return "Stopped " + ServerLabels::title(server) + " (pid " + std::to_string(server.process.pid) + "). Port " +
           std::to_string(server.endpoint.port) + " is free.";
}

std::string stillRunning(const Server& server) {
    return ServerLabels::title(server) + " ignored the request and is still running. Use Lanternfig to force-stop it.";
}

std::string wontStop(const std::string& reason) { return "Lanternfig won't stop that: " + reason; }

}  // namespace lanternfig::ShortcutSentences
