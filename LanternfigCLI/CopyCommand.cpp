/*
 * Parses one port, asks for the copy through the function it is given, and turns the answer into
 * one line and a status. The real command supplies the call to the running app; the rest works
 * with any function of that shape. Only a finished copy writes to standard output.
 */
#include <ostream>

#include "ListFormat.h"
#include "PortArguments.h"
#include "Shortcuts/ShortcutSentences.h"
#include "ShortcutCommands.h"

namespace lanternfig::cli {

int copyCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runCopy(arguments, streams, copyThroughApp);
}

int runCopy(const std::vector<std::string>& arguments, Streams streams, const CopyThroughApp& copy) {
    auto parsed = parsePortArguments(arguments, {});
    if (const auto* error = std::get_if<std::string>(&parsed)) return usageError("copy", *error, streams);
    AppCopy answer = copy(std::get<PortArguments>(parsed).port);
    switch (answer.kind) {
        case AppCopy::Kind::copied:
            streams.out << terminalSafe(ShortcutSentences::copied(answer.text)) << '\n';
            return exitSuccess;
        // This sentence arrives over the session bus from another process, so it is escaped before
        // it reaches the terminal.
        case AppCopy::Kind::failed: streams.err << terminalSafe(answer.text) << '\n'; return exitFailure;
        case AppCopy::Kind::appNotRunning:
            streams.err << "Lanternfig isn't running. Copying goes through the app, which owns the clipboard; "
                           "start lanternfig-app and try again.\n";
            return exitFailure;
    }
    // Reached only by a kind outside the cases above, which counts as not copied.
    return exitFailure;
}

}  // namespace lanternfig::cli
