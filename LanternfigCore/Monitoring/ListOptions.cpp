/*
 * Compares the list options and carries them to and from JSON. Both directions use the same five
 * keys, so a key changed in toJson must change in listOptionsFromJson as well.
 */
#include "Monitoring/ListOptions.h"

namespace lanternfig {

bool ListOptions::operator==(const ListOptions& other) const {
    return sort == other.sort && showNonWeb == other.showNonWeb && showDesktopApps == other.showDesktopApps &&
           hiddenPorts == other.hiddenPorts && hiddenProcessNames == other.hiddenProcessNames;
}

Json toJson(const ListOptions& options) {
    Json ports = Json::array();
    // The set iterates in ascending order, so equal port sets give the same array.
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
    // Filled field by field and returned only at the end, so a decoding error leaves the caller no
    // half-read options.
    ListOptions options;
    options.sort = json::decodeEnum(json::field(json, "sort"), "sort", serverSortFromRaw);
    options.showNonWeb = json::decodeBool(json::field(json, "showNonWeb"), "showNonWeb");
    options.showDesktopApps = json::decodeBool(json::field(json, "showDesktopApps"), "showDesktopApps");
    const Json& ports = json::field(json, "hiddenPorts");
    json::requireArray(ports, "hiddenPorts");
    // Decoding as uint16_t bounds each port; the set drops repeats, so [80, 80] becomes one entry.
    for (const auto& port : ports) options.hiddenPorts.insert(json::decodeInteger<std::uint16_t>(port, "hiddenPorts"));
    // The first spelling of each name is kept.
    for (auto& name : json::decodeStringArray(json::field(json, "hiddenProcessNames"), "hiddenProcessNames")) {
        options.hiddenProcessNames.insert(std::move(name));
    }
    return options;
}

}  // namespace lanternfig
