#pragma once

#include <optional>
#include <string>
#include <string_view>

// Comparisons that ignore letter case, independent of any locale. The pattern
// decides the folding: an ASCII pattern compares ASCII letters without case
// and every other character exactly (a non-ASCII character never matches an
// ASCII letter); a pattern with other characters compares both texts after
// Unicode full case folding. Texts are UTF-8.
namespace lanternfig::CaseInsensitiveText {

bool equals(std::string_view text, std::string_view pattern);
// An empty pattern is contained in nothing.
bool contains(std::string_view text, std::string_view pattern);

// A long text searched for many patterns: its ASCII-folded copy is made once,
// on the first search that needs it.
class Haystack {
public:
    explicit Haystack(std::string_view text) : text_(text) {}
    bool contains(std::string_view pattern) const;

private:
    std::string_view text_;
    mutable std::optional<std::string> lowered_;
};

}  // namespace lanternfig::CaseInsensitiveText
