#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lanternfig {

// The orders the server list can take. The settings window supplies its own labels.
enum class ServerSort { port, provider, process, project, recentlyStarted, recentlyObserved };

inline constexpr std::array<ServerSort, 6> allServerSorts{ServerSort::port,    ServerSort::provider,
                                                          ServerSort::process, ServerSort::project,
                                                          ServerSort::recentlyStarted, ServerSort::recentlyObserved};

// The raw value, also the identity a picker uses.
std::string_view rawValue(ServerSort sort);
// Exact match (letter case matters); any other text gives nothing.
std::optional<ServerSort> serverSortFromRaw(std::string_view text);

}  // namespace lanternfig
