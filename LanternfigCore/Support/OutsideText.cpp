/*
 * Shortens, isolates or flattens UTF-8 text with the help of ICU. Shortening walks grapheme
 * boundaries inside a limited window and falls back to a code point boundary; the other two
 * transformations decode one code point at a time and copy, drop or replace its bytes. Only the
 * break iterator outlives a call.
 */
#include "Support/OutsideText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace lanternfig::OutsideText {

namespace {

// Each thread keeps one character break iterator: creating one loads rules.
icu::BreakIterator* graphemeClusters() {
    // A failed creation is kept as null for the rest of the thread, so callers must cope with
    // having no iterator.
    thread_local std::unique_ptr<icu::BreakIterator> clusters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return clusters.get();
}

// The ranges include the closing controls U+202C and U+2069, so text cannot end the isolate
// wrapped around it.
bool isEmbeddingOrIsolate(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The last code point boundary at or before `at`.
std::size_t codePointStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

std::string bounded(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // Clusters are looked for only in the prefix that can matter: the limit
    // and the rest of the cluster it falls in (bounded, against a cluster of
    // megabytes).
    constexpr std::size_t lookahead = 4096;
    const std::string_view window = text.substr(0, std::min(text.size(), maxBytes + lookahead));
    std::size_t end = 0;
    icu::BreakIterator* clusters = graphemeClusters();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status);
    if (clusters && U_SUCCESS(status)) {
        clusters->setText(utext, status);
        // Boundaries are byte offsets, since the UText reads UTF-8 directly. With a limit of 4,
        // "abcé" has boundaries 1, 2, 3 and 5, so the cut stays at 3.
        for (int32_t next = clusters->next(); U_SUCCESS(status) && next != icu::BreakIterator::DONE &&
                                              static_cast<std::size_t>(next) <= maxBytes;
             next = clusters->next()) {
            end = static_cast<std::size_t>(next);
        }
    }
    utext_close(utext);
    // Reached when the first cluster exceeds the limit or ICU failed. For "aé" and a limit of 2,
    // byte 2 continues the é, so the cut moves back to 1.
    if (end == 0) end = codePointStart(text, maxBytes);
    return std::string(text.substr(0, end));
}

bool isInvisibleControl(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::string isolated(std::string_view text) {
    std::string out = "\u2068";
    // Each of the two isolate marks takes three bytes in UTF-8.
    out.reserve(text.size() + 6);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes decode as a negative value and are copied unchanged.
        if (c >= 0 && isEmbeddingOrIsolate(c)) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    out += "\u2069";
    return out;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // The two separators are named because their categories are Zl and Zp, which the Cf test
        // does not cover.
        if (c < 0 || c == 0x2028 || c == 0x2029 || isInvisibleControl(static_cast<char32_t>(c))) {
            out += "\uFFFD";
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace lanternfig::OutsideText
