// Settings values of the list and the notifications, read from text the user's
// settings file holds: reading never crashes, and whatever reads back writes
// out to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Monitoring/ListOptions.h"
#include "Monitoring/NotificationSettings.h"

#include "Support/JsonParsing.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the settings file reads them: nesting beyond the limit is refused.
    auto parsed = json::tryParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const Json& json = *parsed;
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
