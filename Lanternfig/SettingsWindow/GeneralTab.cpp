/*
 * Turns settings values into what the General tab shows: the sort choices and their rows, the poll
 * interval's rounding and text, and the hidden ports and processes as one list. Nothing here keeps
 * state; each result follows from the arguments and the constant table. hiddenEntries builds its
 * list in the order that listedBefore tests, and code that walks two such lists side by side
 * relies on the two agreeing.
 */
#include "SettingsWindow/GeneralTab.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Settings/SettingsStore.h"

namespace lanternfig::GeneralTab {

namespace {

constexpr std::array<SortChoice, 6> sortLabels{{
    {ServerSort::port, "Port number"},
    {ServerSort::provider, "Provider"},
    {ServerSort::process, "Process name"},
    {ServerSort::project, "Project"},
    {ServerSort::recentlyStarted, "Recently started"},
    {ServerSort::recentlyObserved, "Recently appeared"},
}};

// Compares only the sizes, so a sort order added without a label stops the build; the matching
// order has to be kept by hand.
static_assert(sortLabels.size() == allServerSorts.size());

}  // namespace

std::span<const SortChoice> sortChoices() { return sortLabels; }

// A sort missing from the table gives row 0, so the result is a valid row for whatever value comes
// in.
int sortIndex(ServerSort sort) {
    for (std::size_t i = 0; i < sortLabels.size(); ++i) {
        if (sortLabels[i].sort == sort) return static_cast<int>(i);
    }
    return 0;
}

// Non-finite input is caught first, as std::clamp would let NaN through. Halves round away from
// zero: 2.5 becomes 3.
double steppedInterval(double seconds) {
    if (!std::isfinite(seconds)) return SettingsStore::defaultPollInterval;
    return std::clamp(std::round(seconds), SettingsStore::minPollInterval, SettingsStore::maxPollInterval);
}

std::string intervalText(double seconds) {
    const double whole = std::isfinite(seconds) ? std::trunc(seconds) : SettingsStore::defaultPollInterval;
    return std::to_string(static_cast<long long>(whole)) + " s";
}

std::vector<HiddenEntry> hiddenEntries(const ListOptions& options) {
    // The sets already hold their members in this order: ascending numbers,
    // and names compared byte by byte.
    std::vector<HiddenEntry> entries;
    entries.reserve(options.hiddenPorts.size() + options.hiddenProcessNames.size());
    for (std::uint16_t port : options.hiddenPorts) {
        entries.push_back({HiddenEntry::Kind::port, port, {}, "Port " + std::to_string(port)});
    }
    for (const std::string& name : options.hiddenProcessNames) {
        entries.push_back({HiddenEntry::Kind::process, 0, name, "Processes named \u201c" + name + "\u201d"});
    }
    return entries;
}

bool listedBefore(const HiddenEntry& a, const HiddenEntry& b) {
    if (a.kind != b.kind) return a.kind == HiddenEntry::Kind::port;
    if (a.kind == HiddenEntry::Kind::port) return a.port < b.port;
    return a.processName < b.processName;
}

}  // namespace lanternfig::GeneralTab
