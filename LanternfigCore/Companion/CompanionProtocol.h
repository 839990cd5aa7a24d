#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The runtime folder when it is absolute, a directory owned by `user` and
// private (0700): "<runtime>/lanternfig/companion.sock"; otherwise
// "<home>/.local/state/lanternfig/companion.sock". Never a shared folder such
// as /tmp, where another user could take the name first. Nothing when neither
// gives an absolute folder.
std::optional<std::string> socketPath(const std::optional<RuntimeFolder>& runtime, std::string_view home,
                                      std::uint32_t user);

// $XDG_RUNTIME_DIR as it is now; nothing when unset, empty or unreadable.
std::optional<RuntimeFolder> runtimeFolder();

// The path both ends use: the current runtime folder, the real user and `home`.
std::optional<std::string> socketPath(std::string_view home);

// A fresh random UUID in canonical upper-case text, 36 characters.
std::string newRequestID();

}  // namespace lanternfig::CompanionProtocol
