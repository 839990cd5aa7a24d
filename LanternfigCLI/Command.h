#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig::cli {

struct Streams {
    std::ostream& out;
    std::ostream& err;
};

// Exit statuses of every subcommand.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// A subcommand: `lanternfig NAME ARGUMENTS...`. Each lives in its own file and
// has one line in the table of Commands.cpp.
struct Command {
    std::string_view name;
    std::string_view usage;  // the arguments, for the usage text
    int (*run)(const std::vector<std::string>& arguments, Streams streams);
};

std::span<const Command> commands();

// Dispatches argv[1] to its subcommand.
int run(int argc, char** argv);
int run(const std::vector<std::string>& arguments, Streams streams);

}  // namespace lanternfig::cli
