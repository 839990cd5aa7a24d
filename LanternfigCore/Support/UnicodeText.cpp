/*
 * Compares, orders and searches UTF-8 text through ICU by bringing it into one composed form
 * first. Text is converted to ICU's UTF-16 strings, case-mapped where case is to be ignored, then
 * composed, and turned back into UTF-8 where a string is returned. Pure ASCII takes a shortcut in
 * all but the search, because it is already composed and can be lowercased byte by byte.
 */
#include "Support/UnicodeText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lanternfig::unicode {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const icu::Normalizer2& composer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    // The NFC data is built into ICU's common library; without it nothing of
    // Unicode works, so there is no sensible fallback.
    if (U_FAILURE(status) || instance == nullptr) std::abort();
    return *instance;
}

// When normalizing fails, the text comes back as it was, so equivalent spellings may then compare
// as different.
icu::UnicodeString composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = composer().normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return toUtf8(composed(fromUtf8(text)));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Two different ASCII texts are never equivalent; a non-ASCII text can be
    // (the Kelvin sign composes to "K").
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

std::string caseInsensitiveOrderKey(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    icu::UnicodeString value = fromUtf8(text);
    // Lowercasing comes before composing: "E" + combining acute becomes "e" + combining acute and
    // then "é", the same key that a composed "É" gets.
    value.toLower(icu::Locale::getRoot());
    // UTF-8 byte order equals Unicode scalar value order.
    return toUtf8(composed(value));
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle, std::string_view localeName) {
    if (needle.empty()) return false;
    icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                            : icu::Locale(std::string(localeName).c_str());
    const char* language = locale.getLanguage();
    // With the special option "I" folds to dotless "ı" and "İ" to "i"; by default "I" folds to
    // "i".
    uint32_t options = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0
                           ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
                           : U_FOLD_CASE_DEFAULT;
    // Folding can change the length, "ß" becoming "ss", so "STRASSE" is found in "straße".
    // Composing both sides also means that a plain "e" is not found in "e" + combining acute,
    // which has become the single character "é".
    icu::UnicodeString folded = composed(fromUtf8(haystack).foldCase(options));
    icu::UnicodeString wanted = composed(fromUtf8(needle).foldCase(options));
    if (wanted.isEmpty()) return false;
    return folded.indexOf(wanted) >= 0;
}

}  // namespace lanternfig::unicode
