/*
 * Accepts a text as an address by its characters alone and answers later questions from the stored
 * copy. The constructor is private, so text gets in through parse and scheme can rely on checked
 * characters. Structure is not checked: "a/b" parses, but has an empty scheme and is no web
 * address.
 */
#include "Support/Url.h"

#include <cctype>

namespace lanternfig {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isUriCharacter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':                      // unreserved
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':  // gen-delims
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':            // sub-delims
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "a%4" has size 3 and "%" at 1, so 1 + 2 >= 3
            // refuses it, while "a%41" passes.
            if (i + 2 >= text.size()) return std::nullopt;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
        } else if (!isUriCharacter(c)) {
            return std::nullopt;
        }
    }
    return Url(std::string(text));
}

std::string Url::scheme() const {
    auto colon = text_.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme;
    // One bad character before the first colon means no scheme, as in "/a:b". No "//" is needed
    // after the colon, so "localhost:8080" has the scheme "localhost" and is not a web address.
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text_[i]);
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool Url::isWebAddress() const {
    const std::string kind = scheme();
    return kind == "http" || kind == "https";
}

}  // namespace lanternfig
