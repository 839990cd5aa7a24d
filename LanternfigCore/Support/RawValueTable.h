#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lanternfig {

// An enumeration's cases with the texts they travel as.
template <typename Enum, std::size_t N>
struct RawValueTable {
    std::array<std::pair<Enum, std::string_view>, N> entries;

    constexpr std::string_view raw(Enum value) const {
        for (const auto& [candidate, text] : entries) {
            if (candidate == value) return text;
        }
        return {};
    }

    // Exact match; any other text gives nothing.
    constexpr std::optional<Enum> parse(std::string_view text) const {
        for (const auto& [value, candidate] : entries) {
            if (candidate == text) return value;
        }
        return std::nullopt;
    }
};

}  // namespace lanternfig
