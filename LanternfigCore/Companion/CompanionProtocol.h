#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig::CompanionProtocol {

// What both ends of the Companion's socket agree on.
inline constexpr std::int64_t version = 1;
inline constexpr std::size_t maxMessageBytes = 65536;
// How long the Companion waits for a whole request once a caller is admitted.
// A client writes its request at once; a caller still sending after this
// long gives its place to others.
inline constexpr double requestTimeout = 0.5;
// The longest request id the Companion takes: every answer repeats it.
inline constexpr std::size_t maxRequestIDBytes = 256;
// How long a client allows for the answer to a stop request.
inline constexpr double killTimeout = 20.0;
inline constexpr std::string_view socketFileName = "companion.sock";

// What the socket path depends on about $XDG_RUNTIME_DIR, read by lstat.
struct RuntimeFolder {
    std::string path;
    bool isDirectory = false;  // a real directory, not a link to one
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;    // permission bits
};

// Where the Companion's socket may be, in the order to look: first
// "<runtime>/lanternfig/companion.sock" when the runtime folder is absolute, a
// directory owned by `user` and private (0700), then
// "<state>/lanternfig/companion.sock" in the state folder ($XDG_STATE_HOME,
// `stateHome`, when absolute, else "<home>/.local/state"). Never a shared
// folder such as /tmp, where another user could take the name first. Empty
// when neither gives an absolute folder.
//
// The one rule of all three programs: the Companion serves at the first
// place, and a client tries them in turn. So a Companion that started while
// the runtime folder was missing or not private, and serves in the state
// folder, is still found by a client whose runtime folder is private.
std::vector<std::string> socketPaths(const std::optional<RuntimeFolder>& runtime,
                                     const std::optional<std::string>& stateHome, std::string_view home,
                                     std::uint32_t user);

// $XDG_RUNTIME_DIR as it is now; nothing when unset, empty or unreadable.
std::optional<RuntimeFolder> runtimeFolder();

// The places for this process: its runtime folder, its $XDG_STATE_HOME, the
// real user and `home`.
std::vector<std::string> socketPaths(std::string_view home);

// Where the Companion serves: the first of socketPaths(home); nothing when
// there is no place at all.
std::optional<std::string> socketPath(std::string_view home);

// A fresh random UUID in canonical upper-case text, 36 characters.
std::string newRequestID();

}  // namespace lanternfig::CompanionProtocol
