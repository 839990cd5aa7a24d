// Bounding and isolating outside text, on arbitrary bytes made UTF-8: the
// bounded text is a prefix within the limit that is still UTF-8, and an
// isolate holds no embedding, override or isolate control but its own two.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Support/OutsideText.h"
#include "Support/Utf8.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose a limit, so that short inputs reach it too.
    const std::size_t limit = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % 2048;
    const std::string text = decodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

    const std::string bounded = OutsideText::bounded(text, limit);
    if (bounded.size() > limit || text.compare(0, bounded.size(), bounded) != 0) std::abort();
    if (decodeUtf8Lenient(bounded) != bounded) std::abort();
    if (text.size() <= limit && bounded != text) std::abort();

    const std::string isolated = OutsideText::isolated(text);
    const std::string_view inner = std::string_view(isolated).substr(3, isolated.size() - 6);
    for (const char* control : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068",
                                "\u2069"}) {
        if (inner.find(control) != std::string_view::npos) std::abort();
    }
    return 0;
}
