/*
 * Loads and saves the widget's size and place as JSON. Loading checks each value by itself and
 * keeps the default for a bad one; saving starts from the object that was read, so that keys
 * unknown here survive.
 */
#include "WidgetConfiguration.h"

#include "Support/XdgDirectories.h"
#include "WidgetSizes.h"

namespace lanternfig {

namespace {

// Far beyond any screen, but a coordinate a window system can take.
constexpr long long coordinateLimit = 1'000'000;

// Gives nothing for a missing key, a fraction such as 1.5 or a string such as "12". The limit
// itself is accepted, and it keeps the cast to int within range.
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

WidgetConfiguration WidgetConfiguration::load(JsonFile& file) {
    WidgetConfiguration configuration;
    configuration.stored = file.readObject();
    const Json& json = configuration.stored;
    if (auto size = json.find("size"); size != json.end() && size->is_string()) {
        // An unknown size name leaves the default family in place.
        if (auto family = WidgetSizes::fromName(size->get<std::string>())) configuration.family = *family;
    }
    auto x = coordinate(json, "x");
    auto y = coordinate(json, "y");
    // A place needs both coordinates; one alone is ignored.
    if (x && y) configuration.position = Position{*x, *y};
    return configuration;
}

WidgetConfiguration WidgetConfiguration::load(const std::filesystem::path& file) {
    JsonFile json(file);
    return load(json);
}

bool WidgetConfiguration::save(JsonFile& file) const {
    // A stored value that is not an object cannot take keys, so a new object replaces it.
    Json json = stored.is_object() ? stored : Json::object();
    json["size"] = std::string(WidgetSizes::of(family).name);
    if (position) {
        json["x"] = position->x;
        json["y"] = position->y;
    } else {
        // Without this, coordinates still in the stored object would be written back and the old
        // place would return.
        json.erase("x");
        json.erase("y");
    }
    return file.writeObject(json);
}

bool WidgetConfiguration::save(const std::filesystem::path& file) const {
    JsonFile json(file);
    return save(json);
}

}  // namespace lanternfig
