#include "Shortcuts/ShortcutsBus.h"

#include <array>
#include <utility>

namespace lanternfig::ShortcutsBus {

namespace {

using Kind = IntentFailure::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 12> errorSuffixes{{
    {Kind::scanFailed, "ScanFailed"},
    {Kind::invalidPort, "InvalidPort"},
    {Kind::notRunning, "NotRunning"},
    {Kind::ambiguous, "Ambiguous"},
    {Kind::notWebServer, "NotWebServer"},
    {Kind::openFailed, "OpenFailed"},
    {Kind::blocked, "Protected"},
    {Kind::companionMissing, "CompanionMissing"},
    {Kind::companionRefused, "CompanionRefused"},
    {Kind::timedOut, "TimedOut"},
    {Kind::stillRunning, "StillRunning"},
    {Kind::failed, "Failed"},
}};

std::string errorPrefix() { return std::string(interfaceName) + ".Error."; }

}  // namespace

std::string errorName(IntentFailure::Kind kind) {
    for (const auto& [known, suffix] : errorSuffixes) {
        if (known == kind) return errorPrefix() + std::string(suffix);
    }
    return errorPrefix() + "Failed";
}

std::optional<IntentFailure::Kind> kindOfErrorName(std::string_view name) {
    std::string prefix = errorPrefix();
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    for (const auto& [kind, suffix] : errorSuffixes) {
        if (suffix == name) return kind;
    }
    return std::nullopt;
}

}  // namespace lanternfig::ShortcutsBus
