#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "Monitoring/ProcessNameSet.h"
#include "Monitoring/ServerSort.h"
#include "Support/JsonCoding.h"

namespace lanternfig {

// Which servers the list shows and in which order.
struct ListOptions {
    ServerSort sort = ServerSort::port;
    // While false, plain TCP listeners are hidden.
    bool showNonWeb = false;
    // While false, servers run by a desktop application are hidden.
    bool showDesktopApps = false;
    std::set<std::uint16_t> hiddenPorts;
    // Whole process names; canonically equivalent spellings are one name.
    ProcessNameSet hiddenProcessNames;

    // Whether `name` is one of the hidden process names: whole-text equality,
    // letter case matters, canonically equivalent texts are equal.
    bool hidesProcessName(std::string_view name) const { return hiddenProcessNames.contains(name); }

    // Sets compare as sets; process names by canonical equivalence.
    bool operator==(const ListOptions& other) const;
};

// {"sort", "showNonWeb", "showDesktopApps", "hiddenPorts", "hiddenProcessNames"}.
Json toJson(const ListOptions& options);
// Fails as a whole (DecodingError) on a missing key, a wrong type, an unknown
// sort or a port outside 0...65535; other keys are ignored and repeated
// elements collapse.
ListOptions listOptionsFromJson(const Json& json);

}  // namespace lanternfig
