#include "CompanionTexts.h"

namespace lanternfig::CompanionTexts {

std::string couldNotStart(std::string_view errorText) { return "Could not start: " + std::string(errorText); }

std::string stopLine(std::string_view outcome, std::string_view processName, std::uint16_t port, std::int32_t pid) {
    return std::string(outcome) + ": " + std::string(processName) + " :" + std::to_string(port) + " (pid " +
           std::to_string(pid) + ")";
}

std::string counters(int stopped, int allowed, int denied) {
    return std::to_string(stopped) + " stopped · " + std::to_string(allowed) + (allowed == 1 ? " request · " : " requests · ") +
           std::to_string(denied) + " refused";
}

std::string installMessage(const CLIInstaller::Result& result, bool folderIsOnPath) {
    if (result.kind == CLIInstaller::Result::Kind::blocked) return result.text;
    if (folderIsOnPath) return "Installed at " + result.text + ". Try `lanternfig list` in a new terminal.";
    return "Installed at " + result.text + ". Add ~/.local/bin to your PATH if `lanternfig` isn't found.";
}

}  // namespace lanternfig::CompanionTexts
