#include "Monitoring/ListOptions.h"

#include <algorithm>

#include "Support/UnicodeText.h"

namespace lanternfig {

namespace {

std::set<std::string> composedNames(const std::set<std::string>& names) {
    std::set<std::string> result;
    for (const auto& name : names) result.insert(unicode::nfc(name));
    return result;
}

}  // namespace

// Tens of thousands of hidden names cost each look-up a scan of their bytes
// at most, never a composition of each: an ASCII text is its own.
bool ListOptions::hidesProcessName(std::string_view name) const {
    if (hiddenProcessNames.empty()) return false;
    if (hiddenProcessNames.contains(std::string(name))) return true;
    const std::string composed = unicode::nfc(name);
    if (composed != name && hiddenProcessNames.contains(composed)) return true;
    return std::any_of(hiddenProcessNames.begin(), hiddenProcessNames.end(), [&](const std::string& hidden) {
        return !unicode::isAscii(hidden) && unicode::nfc(hidden) == composed;
    });
}

bool ListOptions::operator==(const ListOptions& other) const {
    return sort == other.sort && showNonWeb == other.showNonWeb && showDesktopApps == other.showDesktopApps &&
           hiddenPorts == other.hiddenPorts &&
           (hiddenProcessNames == other.hiddenProcessNames ||
            composedNames(hiddenProcessNames) == composedNames(other.hiddenProcessNames));
}

Json toJson(const ListOptions& options) {
    Json ports = Json::array();
    for (auto port : options.hiddenPorts) ports.push_back(port);
    Json names = Json::array();
    for (const auto& name : options.hiddenProcessNames) names.push_back(name);
    return Json{{"sort", rawValue(options.sort)},
                {"showNonWeb", options.showNonWeb},
                {"showDesktopApps", options.showDesktopApps},
                {"hiddenPorts", std::move(ports)},
                {"hiddenProcessNames", std::move(names)}};
}

ListOptions listOptionsFromJson(const Json& json) {
    ListOptions options;
    options.sort = json::decodeEnum(json::field(json, "sort"), "sort", serverSortFromRaw);
    options.showNonWeb = json::decodeBool(json::field(json, "showNonWeb"), "showNonWeb");
    options.showDesktopApps = json::decodeBool(json::field(json, "showDesktopApps"), "showDesktopApps");
    const Json& ports = json::field(json, "hiddenPorts");
    json::requireArray(ports, "hiddenPorts");
    for (const auto& port : ports) options.hiddenPorts.insert(json::decodeInteger<std::uint16_t>(port, "hiddenPorts"));
    // The first spelling of each name is kept, found through a set of the
    // composed forms: a long list costs n log n, not n squared.
    std::set<std::string> composedSeen;
    for (auto& name : json::decodeStringArray(json::field(json, "hiddenProcessNames"), "hiddenProcessNames")) {
        if (composedSeen.insert(unicode::nfc(name)).second) options.hiddenProcessNames.insert(std::move(name));
    }
    return options;
}

}  // namespace lanternfig
