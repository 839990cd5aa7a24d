// The one-pass search of a page for many patterns answers exactly as one
// search per pattern. Input: patterns separated by newlines, a NUL, the page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Identification/CaseInsensitiveText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    std::vector<std::string> patterns;
    for (std::string_view rest = input.substr(0, split); !rest.empty();) {
        const auto end = rest.find('\n');
        patterns.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const std::string_view page = input.substr(split + 1);
    const lanternfig::CaseInsensitiveText::Haystack haystack(page, patterns);
    for (const auto& pattern : patterns) {
        if (haystack.contains(pattern) != lanternfig::CaseInsensitiveText::contains(page, pattern)) std::abort();
    }
    return 0;
}
