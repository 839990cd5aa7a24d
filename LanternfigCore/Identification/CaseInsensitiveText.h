#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Comparisons that ignore letter case, independent of any locale. The pattern
// decides the folding: an ASCII pattern compares ASCII letters without case
// and every other character exactly (a non-ASCII character never matches an
// ASCII letter); a pattern with other characters compares both texts after
// Unicode full case folding. Texts are UTF-8.
namespace lanternfig::CaseInsensitiveText {

bool equals(std::string_view text, std::string_view pattern);
// An empty pattern is contained in nothing.
bool contains(std::string_view text, std::string_view pattern);

// A long text searched for many patterns. The patterns named at construction
// are all looked for in one pass over the text, on the first question; any
// other pattern is searched for on its own.
class Haystack {
public:
    Haystack(std::string_view text, std::vector<std::string> expected);
    bool contains(std::string_view pattern) const;

private:
    void searchExpected() const;

    std::string_view text_;
    std::vector<std::string> expected_;  // ASCII, lowercased, at least two bytes
    mutable std::optional<std::vector<bool>> found_;
};

}  // namespace lanternfig::CaseInsensitiveText
