#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanternfig {

// What a page says about itself: its title, description and generator.
// Lengths count user-perceived characters (extended grapheme clusters).
struct HTMLMetadata {
    // The first title element, entities decoded, white space collapsed, at
    // most 200 characters; absent when empty.
    std::optional<std::string> title;
    // The first meta "description" or "og:description" content, at most 300 characters.
    std::optional<std::string> description;
    // The first meta "generator" content, at most 100 characters.
    std::optional<std::string> generator;

    // Never fails; text that is not HTML gives an empty record. Input and
    // output are UTF-8; ill-formed input reads as U+FFFD.
    static HTMLMetadata extract(std::string_view html);

    bool operator==(const HTMLMetadata&) const = default;
};

}  // namespace lanternfig
