/*
 * Separates a subcommand's flags from its single port and checks both. Each parser returns either
 * the value or a sentence for the user, in which quoted arguments are already escaped.
 */
#include "PortArguments.h"

#include <algorithm>

#include "ListFormat.h"
#include "Monitoring/PortLookup.h"

namespace lanternfig::cli {

std::variant<std::int64_t, std::string> parsePort(std::string_view text) {
    std::string invalid = terminalSafe(text) + " isn't a valid port number.";
    // Six digits already exceed every port; longer texts must not overflow.
    bool digits = !text.empty() && text.size() <= 6 &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return invalid;
    // At most 999999 gets here, so the conversion can neither throw nor overflow. Leading zeros
    // are dropped: "000080" gives 80.
    std::int64_t port = std::stoll(std::string(text));
    // The lookup gets no servers and is asked only for its verdict on the number; any result other
    // than Invalid means the port is acceptable.
    auto result = PortLookup::find(port, {});
    if (const auto* rejected = std::get_if<PortLookup::Invalid>(&result)) return rejected->message;
    return port;
}

std::variant<PortArguments, std::string> parsePortArguments(const std::vector<std::string>& arguments,
                                                            std::initializer_list<std::string_view> known) {
    PortArguments parsed;
    std::vector<std::string> ports;
    for (const auto& argument : arguments) {
        // Flags and the port may come in any order. A single dash doesn't make a flag, so "-1" is
        // taken as a port and turned down by parsePort.
        if (argument.starts_with("--")) {
            if (std::find(known.begin(), known.end(), argument) == known.end()) {
                return "unexpected argument \"" + terminalSafe(argument) + "\"";
            }
            parsed.flags.insert(argument);
        } else {
            ports.push_back(argument);
        }
    }
    if (ports.empty()) return std::string("missing PORT");
    if (ports.size() > 1) return "one PORT only, not also \"" + terminalSafe(ports[1]) + "\"";
    auto port = parsePort(ports.front());
    if (const auto* sentence = std::get_if<std::string>(&port)) return *sentence;
    parsed.port = std::get<std::int64_t>(port);
    return parsed;
}

}  // namespace lanternfig::cli
