#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lanternfig::cli {

// The arguments of a subcommand about one port: the port and the flags given.
struct PortArguments {
    std::int64_t port = 0;
    std::set<std::string> flags;

    bool has(std::string_view flag) const { return flags.contains(std::string(flag)); }
};

// A port from its decimal text, or the sentence that says it is none:
// "70000 isn't a valid port number.".
std::variant<std::int64_t, std::string> parsePort(std::string_view text);

// Exactly one PORT, and flags among `known`; else the usage error to print.
std::variant<PortArguments, std::string> parsePortArguments(const std::vector<std::string>& arguments,
                                                            std::initializer_list<std::string_view> known);

}  // namespace lanternfig::cli
