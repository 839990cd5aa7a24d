#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lanternfig {

// One listening TCP socket of the kernel's table.
struct RawListener {
    std::uint16_t port = 0;                // host order, never 0
    std::vector<std::string> addresses;    // one address, or none for other families
    std::int32_t pid = 0;                  // the owner; 0 when no holder can be seen
    std::int32_t effectivePid = 0;         // kept for callers of the record; equals pid here

    bool operator==(const RawListener&) const = default;
};

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::RawListener> {
    std::size_t operator()(const lanternfig::RawListener& listener) const noexcept {
        std::size_t seed = std::hash<std::uint32_t>()(listener.port);
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        for (const auto& address : listener.addresses) mix(std::hash<std::string>()(address));
        mix(std::hash<std::int32_t>()(listener.pid));
        mix(std::hash<std::int32_t>()(listener.effectivePid));
        return seed;
    }
};
