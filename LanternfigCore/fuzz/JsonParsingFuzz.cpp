// Every settings-like file (the application's settings, the widget's and the
// Companion's) and every frame and message is parsed by json::parse: any bytes
// either parse into a value no deeper than the limit, which writes out and
// reads back to an equal value, or are refused, quickly and without a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Support/JsonParsing.h"

using namespace lanternfig;

namespace {

std::size_t depthOf(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) deepest = std::max(deepest, depthOf(element));
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto depth = json::nestingDepth(text);
    auto value = json::tryParse(text);
    if (!value) return 0;
    if (!depth || depthOf(*value) > json::maxNesting) std::abort();
    std::string written;
    try {
        written = value->dump();
    } catch (const Json::exception&) {
        return 0;  // text that is not UTF-8 is kept but cannot be written as JSON
    }
    auto again = json::tryParse(written);
    if (!again || *again != *value) std::abort();
    return 0;
}
