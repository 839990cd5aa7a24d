#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig {

// What the computer's TXT record says, read from the raw entries a resolver
// returns. Any peer on the network can send anything in them.
struct ServiceRecord {
    std::optional<std::string> id;
    std::optional<std::string> name;

    // Entries are "key=value" (RFC 6763 section 6). An entry without "=", with
    // an empty or non-ASCII key, or a key given twice (which one was meant?)
    // is skipped. An id must be 1 to 64 letters, digits or "-", since it
    // becomes a dial key that the diagnostics show.
    static ServiceRecord parse(const std::vector<std::string>& entries);

    // The entries to advertise: the name is cut on a character boundary so
    // that "name=" and it fit one 255-byte TXT string.
    static std::vector<std::string> entries(const std::string& id, const std::string& name);
};

// Peer text made safe for the diagnostics: valid UTF-8, no controls or
// invisible format characters, at most `maxBytes`.
std::string printablePeerText(std::string_view text, std::size_t maxBytes = 64);

}  // namespace lanternfig
