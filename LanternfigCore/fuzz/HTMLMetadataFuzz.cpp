// Page metadata from arbitrary bytes: never crashes, never hangs, a title is
// never empty nor starts with a space (the length limit may end it on one),
// and no field is longer than the bound of outside text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Identification/HTMLMetadata.h"
#include "Support/OutsideText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const auto metadata = lanternfig::HTMLMetadata::extract(html);
    for (const auto& field : {metadata.title, metadata.description, metadata.generator}) {
        if (field && field->size() > lanternfig::OutsideText::byteLimit) std::abort();
    }
    if (metadata.title) {
        const std::string& title = *metadata.title;
        if (title.empty() || title.front() == ' ') std::abort();
    }
    return 0;
}
