#include "WidgetConfiguration.h"

#include "Support/FileReading.h"
#include "Support/FileWriting.h"
#include "Support/JsonCoding.h"
#include "Support/XdgDirectories.h"
#include "WidgetSizes.h"

namespace lanternfig {

namespace {

// Far beyond any screen, but a coordinate a window system can take.
constexpr long long coordinateLimit = 1'000'000;

std::optional<int> coordinate(const Json& json, const char* key) {
    auto value = json.find(key);
    if (value == json.end() || !value->is_number_integer()) return std::nullopt;
    long long number = value->get<long long>();
    if (number < -coordinateLimit || number > coordinateLimit) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

std::optional<std::filesystem::path> WidgetConfiguration::defaultFile() {
    auto home = XdgDirectories::configHome();
    if (!home) return std::nullopt;
    return *home / "lanternfig" / "widget.json";
}

WidgetConfiguration WidgetConfiguration::load(const std::filesystem::path& file) {
    WidgetConfiguration configuration;
    Json json;
    try {
        json = Json::parse(readFileOrThrow(file), nullptr, false);
    } catch (const FileError&) {
        return configuration;
    }
    if (!json.is_object()) return configuration;
    if (auto size = json.find("size"); size != json.end() && size->is_string()) {
        if (auto family = WidgetSizes::fromName(size->get<std::string>())) configuration.family = *family;
    }
    auto x = coordinate(json, "x");
    auto y = coordinate(json, "y");
    if (x && y) configuration.position = Position{*x, *y};
    return configuration;
}

void WidgetConfiguration::save(const std::filesystem::path& file) const {
    Json json = Json::object();
    json["size"] = std::string(WidgetSizes::of(family).name);
    if (position) {
        json["x"] = position->x;
        json["y"] = position->y;
    }
    createDirectories(file.parent_path(), 0700);
    writeFileAtomically(file, json.dump() + "\n", 0600);
}

}  // namespace lanternfig
