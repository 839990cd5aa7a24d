/*
 * Compares and searches texts by one of two routes: byte by byte for an ASCII pattern, through ICU
 * case folding for others. Haystack adds a shortcut for patterns announced at construction: the
 * first query for one of them searches for all together, and later queries read the stored
 * answers. It holds only a view of its text, which must outlive it, and fills the answers in a
 * const method without a lock, so threads must not share one unguarded.
 */
#include "Discovery/CaseInsensitiveText.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>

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

// Packs two lowercased bytes into 16 bits, the first one high: "No" gives 0x6E6F. The caller must
// make sure that two bytes are there.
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
    // Full folding can change the length: the pattern "straße" becomes "strasse" and equals the
    // text "STRASSE". The reverse pairing takes the ASCII route and does not match.
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return u;
}

bool containsFolded(std::string_view text, std::string_view pattern) {
    return folded(text).indexOf(folded(pattern)) >= 0;
}

}  // namespace

bool equals(std::string_view text, std::string_view pattern) {
    if (isASCII(pattern)) {
        // The sizes are compared first because std::equal would otherwise read past a shorter
        // pattern.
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

Haystack::Haystack(std::string_view text, std::vector<std::string> expected) : text_(text) {
    for (auto& pattern : expected) {
        // The shared pass needs two leading ASCII bytes, so other patterns are left out here and
        // contains searches for them singly.
        if (pattern.size() >= 2 && isASCII(pattern)) expected_.push_back(loweredASCII(pattern));
    }
}

bool Haystack::contains(std::string_view pattern) const {
    if (pattern.empty()) return false;
    if (!isASCII(pattern)) return containsFolded(text_, pattern);
    const std::string lowered = loweredASCII(pattern);
    auto known = std::find(expected_.begin(), expected_.end(), lowered);
    if (known == expected_.end()) return CaseInsensitiveText::contains(text_, pattern);
    if (!found_) searchExpected();
    // The answers stand in the same order as expected_, so the position of the pattern is also
    // that of its answer.
    return (*found_)[static_cast<std::size_t>(known - expected_.begin())];
}

// One pass over the text: a position is compared with the patterns only when
// its first two letters begin one of them.
void Haystack::searchExpected() const {
    std::vector<bool> found(expected_.size(), false);
    std::vector<std::size_t> firstPairs;
    auto starts = std::make_unique<std::bitset<1 << 16>>();
    for (const auto& pattern : expected_) {
        firstPairs.push_back(bigram(pattern.data()));
        starts->set(firstPairs.back());
    }
    std::size_t missing = expected_.size();
    const char* text = text_.data();
    // Ends early once nothing is missing. Writing i + 1 < size rather than i < size - 1 avoids an
    // unsigned wrap on an empty text.
    for (std::size_t i = 0; missing > 0 && i + 1 < text_.size(); ++i) {
        const std::size_t pair = bigram(text + i);
        if (!starts->test(pair)) continue;
        for (std::size_t p = 0; p < expected_.size(); ++p) {
            // Several patterns may begin with the same pair, so each is checked; the length test
            // keeps equalsAt inside the text.
            if (found[p] || firstPairs[p] != pair || expected_[p].size() > text_.size() - i) continue;
            if (equalsAt(text + i, expected_[p])) {
                found[p] = true;
                --missing;
            }
        }
    }
    found_ = std::move(found);
}

}  // namespace lanternfig::CaseInsensitiveText
