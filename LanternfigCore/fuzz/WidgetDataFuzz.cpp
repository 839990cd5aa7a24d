// Any bytes as a widget data file: reading never crashes, the sorted writer
// is stable on whatever JSON it is given, and decoded data survives a round
// trip through the writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Support/SyncCoding.h"
#include "Widget/WidgetData.h"
#include "Widget/WidgetPublisher.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Json parsed;
    try {
        parsed = SyncCoding::decode(text);
    } catch (const DecodingError&) {
        return 0;
    }
    std::string once = SyncCoding::encode(parsed);
    if (SyncCoding::encode(SyncCoding::decode(once)) != once) std::abort();

    WidgetData decoded;
    try {
        decoded = widgetDataFromJson(parsed);
    } catch (const DecodingError&) {
        return 0;
    }
    WidgetData again = widgetDataFromJson(SyncCoding::decode(SyncCoding::encode(toJson(decoded))));
    // Dates may move by their last bit through the decimal form; nothing else may.
    if (!WidgetPublisher::sameContent(decoded, again)) std::abort();
    return 0;
}
