// Page metadata from arbitrary bytes: never crashes, never hangs, and a title
// is never empty nor starts with a space (the length limit may end it on one).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Identification/HTMLMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const auto metadata = lanternfig::HTMLMetadata::extract(html);
    if (metadata.title) {
        const std::string& title = *metadata.title;
        if (title.empty() || title.front() == ' ') std::abort();
    }
    return 0;
}
