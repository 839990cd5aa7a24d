#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanternfig {

// An address kept exactly as written: no normalisation, no trailing slash
// added. Only texts made of URI characters (RFC 3986, with valid
// percent-escapes) are accepted, so a stored URL is always safe to hand to a
// browser or a clipboard as it stands.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const { return text_; }
    // The scheme in lower case ("http"), or empty when the text has none.
    std::string scheme() const;
    // Whether this is an http or https address: the only kind any view or
    // command hands to a browser, since another scheme (file:, a desktop
    // file) could make the opener run something.
    bool isWebAddress() const;

    bool operator==(const Url&) const = default;
    auto operator<=>(const Url&) const = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace lanternfig
