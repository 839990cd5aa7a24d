#include "Discovery/CaseInsensitiveText.h"

#include <algorithm>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lanternfig::CaseInsensitiveText {
namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string loweredASCII(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerASCII);
    return out;
}

icu::UnicodeString folded(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return u;
}

bool containsFolded(std::string_view text, std::string_view pattern) {
    return folded(text).indexOf(folded(pattern)) >= 0;
}

bool containsLowered(std::string_view loweredText, std::string_view loweredPattern) {
    return memmem(loweredText.data(), loweredText.size(), loweredPattern.data(), loweredPattern.size()) != nullptr;
}

}  // namespace

bool equals(std::string_view text, std::string_view pattern) {
    if (isASCII(pattern)) {
        return text.size() == pattern.size() &&
               std::equal(text.begin(), text.end(), pattern.begin(),
                          [](char a, char b) { return lowerASCII(a) == lowerASCII(b); });
    }
    return folded(text) == folded(pattern);
}

bool contains(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return false;
    if (!isASCII(pattern)) return containsFolded(text, pattern);
    if (pattern.size() > text.size()) return false;
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [](char a, char b) { return lowerASCII(a) == lowerASCII(b); });
    return it != text.end();
}

bool Haystack::contains(std::string_view pattern) const {
    if (pattern.empty()) return false;
    if (!isASCII(pattern)) return containsFolded(text_, pattern);
    if (!lowered_) lowered_ = loweredASCII(text_);
    return containsLowered(*lowered_, loweredASCII(pattern));
}

}  // namespace lanternfig::CaseInsensitiveText
