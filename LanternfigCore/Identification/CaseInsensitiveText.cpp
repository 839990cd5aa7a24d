/*
 * Compares UTF-8 texts without regard to case, choosing one of two routes by the pattern. An ASCII
 * pattern is compared byte by byte after lowering A to Z, while other patterns send both texts
 * through ICU case folding. Haystack adds a batch route: its constructor keeps the patterns fit
 * for the pair table, the first question about one of them fills found_ for all of them, and later
 * questions read the stored answer. Patterns outside that list take the single-search routes.
 */
#include "Identification/CaseInsensitiveText.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

constexpr std::array<unsigned char, 256> lowerTable = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return table;
}();

// Packs two lowered bytes into one index: "Gr" gives 0x67 << 8 | 0x72 = 0x6772. The result stays
// below 65536, the size of the table in searchExpected. Both bytes must be readable.
std::size_t bigram(const char* at) {
    return std::size_t{lowerTable[static_cast<unsigned char>(at[0])]} << 8 | lowerTable[static_cast<unsigned char>(at[1])];
}

// `lowered` is already lowercase ASCII.
bool equalsAt(const char* text, std::string_view lowered) {
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if (lowerTable[static_cast<unsigned char>(text[i])] != static_cast<unsigned char>(lowered[i])) return false;
    }
    return true;
}

icu::UnicodeString folded(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return u;
}

bool containsFolded(std::string_view text, std::string_view pattern) {
    return folded(text).indexOf(folded(pattern)) >= 0;
}

}  // namespace

bool equals(std::string_view text, std::string_view pattern) {
    // The pattern alone picks the route, so the arguments are not interchangeable: pattern "ß"
    // folds to "ss" and equals the text "SS", but pattern "ss" does not equal the text "ß".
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
    // This length test must follow the non-ASCII branch, because folding changes lengths: the
    // three-byte Kelvin sign folds to "k" and is found in a one-byte text.
    if (pattern.size() > text.size()) return false;
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [](char a, char b) { return lowerASCII(a) == lowerASCII(b); });
    return it != text.end();
}

// Only a view of the text is kept, so its owner must outlive the Haystack.
Haystack::Haystack(std::string_view text, std::vector<std::string> expected) : text_(text) {
    for (auto& pattern : expected) {
        // A one-byte pattern has no letter pair to be filed under, so contains() searches for it
        // separately.
        if (pattern.size() >= 2 && isASCII(pattern)) expected_.push_back(loweredASCII(pattern));
    }
}

bool Haystack::contains(std::string_view pattern) const {
    if (pattern.empty()) return false;
    if (!isASCII(pattern)) return containsFolded(text_, pattern);
    const std::string lowered = loweredASCII(pattern);
    auto known = std::find(expected_.begin(), expected_.end(), lowered);
    if (known == expected_.end()) return CaseInsensitiveText::contains(text_, pattern);
    // The first such question writes found_ from a const method without a lock, so threads must
    // not share a Haystack unguarded.
    if (!found_) searchExpected();
    return (*found_)[static_cast<std::size_t>(known - expected_.begin())];
}

// One pass over the text: a position is compared only with the patterns that
// begin with its first two letters, found through a table of letter pairs.
void Haystack::searchExpected() const {
    constexpr std::uint16_t none = 0xFFFF;
    std::vector<bool> found(expected_.size(), false);
    if (expected_.size() >= none) {  // more patterns than the table can name: one search each
        for (std::size_t p = 0; p < expected_.size(); ++p) found[p] = CaseInsensitiveText::contains(text_, expected_[p]);
        found_ = std::move(found);
        return;
    }
    std::vector<std::uint16_t> first(1 << 16, none);      // letter pair -> first pattern beginning with it
    std::vector<std::uint16_t> next(expected_.size(), none);  // -> the next pattern with the same pair
    // Going backwards leaves each chain in ascending order: with "grafana" at 0 and "graph" at 1,
    // first holds 0, next[0] is 1 and next[1] is none.
    for (std::size_t p = expected_.size(); p-- > 0;) {
        const std::size_t pair = bigram(expected_[p].data());
        next[p] = first[pair];
        first[pair] = static_cast<std::uint16_t>(p);
    }
    std::size_t missing = expected_.size();
    const char* text = text_.data();
    for (std::size_t i = 0; missing > 0 && i + 1 < text_.size(); ++i) {
        for (std::uint16_t p = first[bigram(text + i)]; p != none; p = next[p]) {
            // The length test must precede equalsAt to keep its reads inside the text. Skipping
            // patterns already found makes `missing` drop once per pattern.
            if (found[p] || expected_[p].size() > text_.size() - i || !equalsAt(text + i, expected_[p])) continue;
            found[p] = true;
            --missing;
        }
    }
    found_ = std::move(found);
}

}  // namespace lanternfig::CaseInsensitiveText
