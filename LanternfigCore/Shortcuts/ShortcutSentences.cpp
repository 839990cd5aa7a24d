#include "Shortcuts/ShortcutSentences.h"

#include "Monitoring/ServerLabels.h"

namespace lanternfig::ShortcutSentences {

std::string inUse(std::int64_t port, bool used) {
    return used ? "Yes, something is listening on port " + std::to_string(port) + "."
                : "No, port " + std::to_string(port) + " is free.";
}

std::string copied(const std::string& text) { return "Copied " + text; }

std::string stopPrompt(const Server& server, std::int64_t port, const std::vector<std::string>& warnings) {
    std::string prompt = "Stop " + ServerLabels::title(server) + " on port " + std::to_string(port) + "?";
    for (const auto& warning : warnings) prompt += " " + warning;
    return prompt;
}

std::string wontStop(const std::string& reason) { return "Lanternfig won't stop that: " + reason; }

}  // namespace lanternfig::ShortcutSentences
