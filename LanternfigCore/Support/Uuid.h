#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanternfig {

// A UUID as its 16 bytes, in the order of its text form. Read from either
// case, written in upper case (the form every id this system makes takes).
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // The 36-character form with hyphens after 8, 12, 16 and 20 digits;
    // nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);
    // A random version-4 UUID. Throws CryptoFailure when the random source fails.
    static Uuid random();

    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace lanternfig
