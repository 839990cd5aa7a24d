// Settings values of the list and the notifications, read from text the user's
// settings file holds: reading never crashes, and whatever reads back writes
// out to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Monitoring/ListOptions.h"
#include "Monitoring/NotificationSettings.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json json = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (json.is_discarded()) return 0;
    try {
        ListOptions options = listOptionsFromJson(json);
        if (!(listOptionsFromJson(toJson(options)) == options)) std::abort();
    } catch (const DecodingError&) {
    }
    try {
        NotificationSettings settings = notificationSettingsFromJson(json);
        if (!(notificationSettingsFromJson(toJson(settings)) == settings)) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
