#pragma once

#include <iosfwd>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig::cli {

struct Streams {
    std::ostream& out;
    std::ostream& err;
    // Where a question to the user is answered; nothing means nobody can answer.
    std::istream* in = nullptr;
    // Whether `in` is a terminal with a person at it.
    bool interactive = false;
};

// Exit statuses every subcommand shares.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// A subcommand: `lanternfig NAME ARGUMENTS...`. Each lives in its own file and
// has one line in the table of Commands.cpp.
struct Command {
    std::string_view name;
    std::string_view usage;  // the arguments, for the usage text
    std::string_view help;   // what `lanternfig NAME --help` prints after the usage line
    int (*run)(const std::vector<std::string>& arguments, Streams streams);
};

std::span<const Command> commands();

// Dispatches argv[1] to its subcommand.
int run(int argc, char** argv);
int run(const std::vector<std::string>& arguments, Streams streams);

}  // namespace lanternfig::cli
