/*
 * Opens the server on one port in the browser by handing the port to a service made for the call.
 * The service returns the sentence to print, or throws an IntentFailure whose message goes to
 * standard error with status 1.
 */
#include <ostream>

#include "ListFormat.h"
#include "PortArguments.h"
#include "ShortcutCommands.h"

namespace lanternfig::cli {

int openCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runOpen(arguments, streams, ServerService::live);
}

int runOpen(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService) {
    auto parsed = parsePortArguments(arguments, {});
    // A bad port returns before a service is made, so nothing is probed or opened.
    if (const auto* error = std::get_if<std::string>(&parsed)) return usageError("open", *error, streams);
    try {
        // Probing tells a web server from a plain listener, and http from https.
        streams.out << terminalSafe(makeService(true).open(std::get<PortArguments>(parsed).port)) << '\n';
        return exitSuccess;
    } catch (const IntentFailure& failure) {
        streams.err << terminalSafe(failure.message()) << '\n';
        return exitFailure;
    }
}

}  // namespace lanternfig::cli
