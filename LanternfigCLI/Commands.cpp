/*
 * Turns a command line into one subcommand call and its exit status. One table holds every
 * subcommand's name, usage, help and function, and the usage text, the lookup and the usage errors
 * all read it, so a new entry shows up in each of them. The dispatcher answers help and version
 * requests itself, finds the subcommand by the first argument and hands it the remaining ones.
 * Usage errors found later by a subcommand come back through the shared helper here, which prints
 * them in one form.
 */
#include <ostream>

#include "Command.h"
#include "ListCommand.h"
#include "ListFormat.h"
#include "ShortcutCommands.h"
#include "Support/LanternfigConstants.h"

namespace lanternfig::cli {

std::span<const Command> commands() {
    // The table is static because the returned span, and the pointers the lookup takes from it,
    // must stay valid after this call ends.
    static const Command table[] = {
        {"list", "[--all] [--no-probe] [--summary | --json [--pretty] [--command-lines]]",
         "Prints one line per server listening on a TCP port. Each port is sent one small HTTP request on this\n"
         "computer to tell what it is; --no-probe contacts nothing. Plain TCP listeners and desktop applications'\n"
         "servers are left out unless --all is given. --summary prints one sentence instead (\"2 servers: 3000\n"
         "Vite, 8080 python3\"); --json the JSON scan report.\n"
         "Exit status: 0 listed, 1 the list of listening ports could not be read, 2 usage.\n",
         listCommand},
        {"in-use", "PORT",
         "Tells whether anything listens on PORT, web server or not.\n"
         "Exit status: 0 in use, 1 free, 2 usage, 3 the list of listening ports could not be read.\n",
         inUseCommand},
        {"open", "PORT",
         "Opens the web server on PORT in the browser (through xdg-open; http and https addresses only).\n"
         "Exit status: 0 opened, 1 nothing to open (no server, several, not a web server, no browser), 2 usage.\n",
         openCommand},
        {"copy", "PORT",
         "Copies the address of the server on PORT to the clipboard, through the running Lanternfig app,\n"
         "which owns the clipboard.\n"
         "Exit status: 0 copied, 1 not copied (the app isn't running, no server, several), 2 usage.\n",
         copyCommand},
        {"stop", "[--yes] [--no-probe] PORT",
         "Stops the server on PORT through the Lanternfig Companion, after asking on the terminal. Without a\n"
         "terminal it stops only with --yes. The stop is never forced; a server that ignores it is reported.\n"
         "--no-probe identifies the server from its process alone and contacts no port.\n"
         "Exit status: 0 stopped, 1 not stopped (still running, came back, denied, failed, no answer, several\n"
         "servers), 2 usage, 3 refused (protected, refused by the Companion, or not confirmed), 4 nothing\n"
         "listens on PORT, 5 the Companion isn't running.\n",
         stopCommand},
    };
    return table;
}

namespace {

// Gives for example "lanternfig in-use PORT"; a command with an empty usage gets no trailing
// space.
std::string usageLine(const Command& command) {
    std::string line = "lanternfig " + std::string(command.name);
    if (!command.usage.empty()) line += " " + std::string(command.usage);
    return line;
}

void printUsage(std::ostream& stream) {
    stream << "usage:\n";
    for (const auto& command : commands()) stream << "  " << usageLine(command) << '\n';
    stream << "lanternfig COMMAND --help tells more about one; lanternfig --version prints the version.\n";
}

// Names must match exactly, with no abbreviations. The pointer leads into the static table, so
// nobody frees it; null means the name is unknown.
const Command* commandNamed(std::string_view name) {
    for (const auto& command : commands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace

// Returns the status as well as printing, so a caller can end with its result. The error is
// written as it comes, so outside text in it must have gone through terminalSafe before. For a
// name not in the table the usage line is left out.
int usageError(std::string_view name, const std::string& error, Streams streams) {
    streams.err << "lanternfig " << name << ": " << error << '\n';
    if (const Command* command = commandNamed(name)) {
        streams.err << "usage: " << usageLine(*command) << '\n';
    }
    return exitUsage;
}

int run(const std::vector<std::string>& arguments, Streams streams) {
    // A missing command is a usage error on standard error with status 2, while help that was
    // asked for goes to standard output with status 0.
    if (arguments.empty()) {
        printUsage(streams.err);
        return exitUsage;
    }
    if (arguments.front() == "--help" || arguments.front() == "-h" || arguments.front() == "help") {
        printUsage(streams.out);
        return exitSuccess;
    }
    if (arguments.front() == "--version" || arguments.front() == "-V") {
        streams.out << "lanternfig " << Lanternfig::version << '\n';
        return exitSuccess;
    }
    const Command* command = commandNamed(arguments.front());
    if (!command) {
        streams.err << "lanternfig: unknown command \"" << terminalSafe(arguments.front()) << "\"\n";
        printUsage(streams.err);
        return exitUsage;
    }
    // The empty case has returned above, so begin() + 1 is valid; a lone command name gives an
    // empty list.
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Help wins at any position and before the subcommand sees its arguments, so "stop 3000
    // --help" prints the help and stops nothing.
    for (const auto& argument : rest) {
        if (argument == "--help" || argument == "-h") {
            streams.out << "usage: " << usageLine(*command) << '\n';
            streams.out << command->help;
            return exitSuccess;
        }
    }
    return command->run(rest, streams);
}

}  // namespace lanternfig::cli
