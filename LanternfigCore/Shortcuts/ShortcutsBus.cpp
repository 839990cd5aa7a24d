/*
 * Turns failure kinds into D-Bus error names and back through one table, so both directions agree
 * and a kind survives the trip between the two ends of the bus.
 */
#include "Shortcuts/ShortcutsBus.h"

#include "Support/RawValueTable.h"

namespace lanternfig::ShortcutsBus {

namespace {

using Kind = IntentFailure::Kind;

// These strings cross the bus, so both ends must share them; they need not match the enumerator,
// as blocked travels as Protected.
constexpr RawValueTable<Kind, 14> errorSuffixes{{{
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
    {Kind::busy, "Busy"},
    {Kind::notAllowed, "NotAllowed"},
}}};

std::string errorPrefix() { return std::string(interfaceName) + ".Error."; }

}  // namespace

std::string errorName(IntentFailure::Kind kind) { return errorPrefix() + std::string(errorSuffixes.raw(kind)); }

// The prefix ends in a dot, so a name ending in .Error.Busy leaves Busy for the table.
std::optional<IntentFailure::Kind> kindOfErrorName(std::string_view name) {
    std::string prefix = errorPrefix();
    if (!name.starts_with(prefix)) return std::nullopt;
    return errorSuffixes.parse(name.substr(prefix.size()));
}

}  // namespace lanternfig::ShortcutsBus
