#include <ostream>

#include "Command.h"
#include "ListCommand.h"

namespace lanternfig::cli {

std::span<const Command> commands() {
    static const Command table[] = {
        {"list", "[--all] [--no-probe] [--json [--pretty] [--command-lines]]", listCommand},
    };
    return table;
}

namespace {

void printUsage(std::ostream& err) {
    err << "usage:\n";
    for (const auto& command : commands()) {
        err << "  lanternfig " << command.name;
        if (!command.usage.empty()) err << ' ' << command.usage;
        err << '\n';
    }
}

}  // namespace

int run(const std::vector<std::string>& arguments, Streams streams) {
    if (arguments.empty()) {
        printUsage(streams.err);
        return exitUsage;
    }
    for (const auto& command : commands()) {
        if (command.name == arguments.front()) {
            return command.run(std::vector<std::string>(arguments.begin() + 1, arguments.end()), streams);
        }
    }
    streams.err << "lanternfig: unknown command \"" << arguments.front() << "\"\n";
    printUsage(streams.err);
    return exitUsage;
}

}  // namespace lanternfig::cli
