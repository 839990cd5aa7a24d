/*
 * Reads the flags of the list command into a plain struct, or returns a sentence for the first
 * problem found. Flags may come in any order and repeat harmlessly, since each one just sets a
 * field to a fixed value.
 */
#include "ListArguments.h"

#include "ListFormat.h"

namespace lanternfig::cli {

std::variant<ListArguments, std::string> parseListArguments(const std::vector<std::string>& arguments) {
    ListArguments parsed;
    for (const auto& argument : arguments) {
        if (argument == "--json") {
            parsed.json = true;
        } else if (argument == "--pretty") {
            parsed.pretty = true;
        } else if (argument == "--all") {
            parsed.all = true;
        } else if (argument == "--command-lines") {
            parsed.commandLines = true;
        } else if (argument == "--no-probe") {
            parsed.probe = false;
        } else if (argument == "--summary") {
            parsed.summary = true;
        } else {
            return "unexpected argument \"" + terminalSafe(argument) + "\"";
        }
    }
    // Combinations are checked after the whole loop, so "--pretty --json" is accepted just like
    // "--json --pretty".
    if (parsed.summary && parsed.json) return "--summary and --json are two different outputs; choose one";
    if (parsed.pretty && !parsed.json) return "--pretty needs --json";
    if (parsed.commandLines && !parsed.json) return "--command-lines needs --json";
    return parsed;
}

}  // namespace lanternfig::cli
