#include "Identification/HTMLMetadata.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "Support/OutsideText.h"

namespace lanternfig {
namespace {

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

constexpr int32_t titleLimit = 200;
constexpr int32_t descriptionLimit = 300;
constexpr int32_t generatorLimit = 100;

std::unique_ptr<RegexPattern> compile(const UnicodeString& source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<RegexPattern> pattern(
        RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, parseError, status));
    // A pattern that does not compile finds nothing.
    return U_SUCCESS(status) ? std::move(pattern) : nullptr;
}

enum Attribute { content, name, property, attributeCount };
constexpr const char16_t* attributeNames[attributeCount] = {u"content", u"name", u"property"};

// Compiled once; RegexPattern is immutable and may be shared by threads, each
// call making its own matchers.
//
// The title and the meta tags are found in two steps: the literal start of
// the element, then the whole pattern anchored there. A whole-pattern search
// would retry every later start after a failure, which is quadratic on a page
// of ten thousand unclosed "<title" or "<meta " (each retry scans to the end).
// Both patterns fail monotonically: when the leftmost start has no ">" (or no
// closing tag) after it, no later start has one either, so stopping at the
// first failure gives exactly the answers of the plain search in linear time.
struct Patterns {
    std::unique_ptr<RegexPattern> titleStart = compile(u"<title");
    std::unique_ptr<RegexPattern> title = compile(u"<title[^>]*>(.*?)</title>");
    std::unique_ptr<RegexPattern> metaStart = compile(u"<meta\\s");
    std::unique_ptr<RegexPattern> meta = compile(u"<meta\\s[^>]*>");
    // Per attribute: a value in quotation marks or apostrophes, then one in apostrophes only.
    std::unique_ptr<RegexPattern> quoted[attributeCount];
    std::unique_ptr<RegexPattern> apostrophed[attributeCount];

    Patterns() {
        for (int i = 0; i < attributeCount; ++i) {
            const UnicodeString prefix = UnicodeString(u"\\b") + attributeNames[i];
            quoted[i] = compile(prefix + u"\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')");
            apostrophed[i] = compile(prefix + u"\\s*=\\s*'([^']*)'");
        }
    }
};

const Patterns& patterns() {
    // Never destroyed: a probe thread may still extract while the process exits.
    static const Patterns* compiled = new Patterns();
    return *compiled;
}

std::unique_ptr<RegexMatcher> matcherFor(const std::unique_ptr<RegexPattern>& pattern) {
    if (!pattern) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<RegexMatcher> matcher(pattern->matcher(status));
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

// One extraction's matchers: RegexMatcher holds match state, so never shared.
struct Matchers {
    std::unique_ptr<RegexMatcher> titleStart, title, metaStart, meta;
    std::unique_ptr<RegexMatcher> quoted[attributeCount], apostrophed[attributeCount];

    explicit Matchers(const Patterns& p)
        : titleStart(matcherFor(p.titleStart)), title(matcherFor(p.title)), metaStart(matcherFor(p.metaStart)),
          meta(matcherFor(p.meta)) {
        for (int i = 0; i < attributeCount; ++i) {
            quoted[i] = matcherFor(p.quoted[i]);
            apostrophed[i] = matcherFor(p.apostrophed[i]);
        }
    }
};

// The six references a page most often escapes, in an order that decodes each
// one once: "&amp;lt;" stays the text "&lt;".
void decodeEntities(UnicodeString& text) {
    text.findAndReplace(u"&lt;", u"<");
    text.findAndReplace(u"&gt;", u">");
    text.findAndReplace(u"&quot;", u"\"");
    text.findAndReplace(u"&#39;", u"'");
    text.findAndReplace(u"&apos;", u"'");
    text.findAndReplace(u"&amp;", u"&");
}

UnicodeString collapseWhiteSpace(const UnicodeString& text) {
    UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

// The first `limit` extended grapheme clusters.
UnicodeString graphemePrefix(const UnicodeString& text, int32_t limit) {
    if (text.length() <= limit) return text;  // never more clusters than code units
    thread_local std::unique_ptr<icu::BreakIterator> clusters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!clusters) return text.tempSubString(0, limit);
    clusters->setText(text);
    int32_t end = clusters->first();
    for (int32_t n = 0; n < limit; ++n) {
        int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    return text.tempSubString(0, end);
}

std::string toUtf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<std::string> extractTitle(const UnicodeString& doc, Matchers& m) {
    if (!m.titleStart || !m.title) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m.titleStart->reset(doc);
    if (!m.titleStart->find(0, status) || U_FAILURE(status)) return std::nullopt;
    const int64_t start = m.titleStart->start64(status);
    m.title->reset(doc);
    m.title->region(start, doc.length(), status);
    if (U_FAILURE(status) || !m.title->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
    UnicodeString text = m.title->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    decodeEntities(text);
    UnicodeString collapsed = collapseWhiteSpace(text);
    if (collapsed.isEmpty()) return std::nullopt;
    return OutsideText::bounded(toUtf8(graphemePrefix(collapsed, titleLimit)));
}

// The value of one quoted attribute inside one tag. The name is found after a
// word boundary, so "data-name" answers for "name"; unquoted values are never found.
std::optional<UnicodeString> attribute(Attribute which, const UnicodeString& tag, Matchers& m) {
    UErrorCode status = U_ZERO_ERROR;
    if (auto& quoted = m.quoted[which]) {
        quoted->reset(tag);
        if (quoted->find(status) && U_SUCCESS(status) && quoted->start(1, status) >= 0 && U_SUCCESS(status)) {
            return quoted->group(1, status);
        }
    }
    status = U_ZERO_ERROR;
    if (auto& apostrophed = m.apostrophed[which]) {
        apostrophed->reset(tag);
        if (apostrophed->find(status) && U_SUCCESS(status)) {
            UnicodeString value = apostrophed->group(1, status);
            if (U_SUCCESS(status)) return value;
        }
    }
    return std::nullopt;
}

void readMetaTags(const UnicodeString& doc, Matchers& m, HTMLMetadata& result) {
    if (!m.metaStart || !m.meta) return;
    UErrorCode status = U_ZERO_ERROR;
    m.metaStart->reset(doc);
    m.meta->reset(doc);
    int64_t from = 0;
    while (!(result.description && result.generator)) {
        if (!m.metaStart->find(from, status) || U_FAILURE(status)) return;
        const int64_t start = m.metaStart->start64(status);
        m.meta->region(start, doc.length(), status);
        if (U_FAILURE(status) || !m.meta->lookingAt(status) || U_FAILURE(status)) return;
        const int64_t end = m.meta->end64(status);
        if (U_FAILURE(status)) return;
        from = end;
        // A read-only alias of the tag inside the document: no copy.
        const UnicodeString tag(false, doc.getBuffer() + start, static_cast<int32_t>(end - start));

        auto value = attribute(content, tag, m);
        if (!value) continue;
        auto key = attribute(name, tag, m);
        if (!key) key = attribute(property, tag, m);
        UnicodeString lowered = key ? key->toLower(icu::Locale::getRoot()) : UnicodeString();

        if ((lowered == u"description" || lowered == u"og:description")) {
            if (result.description) continue;
            decodeEntities(*value);
            result.description = OutsideText::bounded(toUtf8(graphemePrefix(*value, descriptionLimit)));
        } else if (lowered == u"generator" && !result.generator) {
            decodeEntities(*value);
            result.generator = OutsideText::bounded(toUtf8(graphemePrefix(*value, generatorLimit)));
        }
    }
}

}  // namespace

HTMLMetadata HTMLMetadata::extract(std::string_view html) {
    HTMLMetadata result;
    Matchers matchers(patterns());
    // ICU indexes with 32 bits; the prober's body limit keeps pages far below that.
    const auto size = static_cast<int32_t>(std::min<std::size_t>(html.size(), INT32_MAX / 2));
    const UnicodeString doc = UnicodeString::fromUTF8(icu::StringPiece(html.data(), size));
    result.title = extractTitle(doc, matchers);
    readMetaTags(doc, matchers, result);
    return result;
}

}  // namespace lanternfig
