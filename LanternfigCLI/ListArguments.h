#pragma once

#include <string>
#include <variant>
#include <vector>

namespace lanternfig::cli {

// What `lanternfig list` was asked for.
struct ListArguments {
    bool json = false;          // --json: the scan report instead of lines
    bool pretty = false;        // --pretty: the report indented (needs --json)
    bool all = false;           // --all: plain TCP listeners and desktop applications' servers too
    bool commandLines = false;  // --command-lines: each process's arguments and folder in the report
    bool probe = true;          // --no-probe: contact nothing; identify from process and port alone
    bool summary = false;       // --summary: one sentence naming the servers by port

    bool operator==(const ListArguments&) const = default;
};

// The arguments, or the usage error to print.
std::variant<ListArguments, std::string> parseListArguments(const std::vector<std::string>& arguments);

}  // namespace lanternfig::cli
