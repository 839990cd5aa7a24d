#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Monitoring/ListOptions.h"
#include "Monitoring/ServerSort.h"

namespace lanternfig {

// What the General tab shows, as plain values: the sort choices, the
// interval's text and steps, and the hidden ports and processes in the
// order the tab lists them.
namespace GeneralTab {

struct SortChoice {
    ServerSort sort;
    std::string_view label;
};

// One per sort order, in the order of allServerSorts.
std::span<const SortChoice> sortChoices();
int sortIndex(ServerSort sort);

// The slider's value as the store keeps it: whole seconds from 1 to 30.
double steppedInterval(double seconds);
// "3 s": the whole seconds, the fraction dropped.
std::string intervalText(double seconds);

struct HiddenEntry {
    enum class Kind { port, process };
    Kind kind;
    std::uint16_t port = 0;
    std::string processName;
    std::string text;

    bool operator==(const HiddenEntry&) const = default;
};

// Ports in ascending order, then process names in byte order (capitals
// before lower case).
std::vector<HiddenEntry> hiddenEntries(const ListOptions& options);
// Whether `a` comes before `b` in that order.
bool listedBefore(const HiddenEntry& a, const HiddenEntry& b);

}  // namespace GeneralTab
}  // namespace lanternfig
