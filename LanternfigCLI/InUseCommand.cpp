/*
 * Answers whether a port has a listener, both as a sentence and as the exit status. The service
 * comes from a maker function, and an IntentFailure it throws becomes a message on standard error.
 */
#include <ostream>

#include "PortArguments.h"
#include "Shortcuts/ShortcutSentences.h"
#include "ShortcutCommands.h"

namespace lanternfig::cli {

int inUseCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runInUse(arguments, streams, ServerService::live);
}

int runInUse(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService) {
    auto parsed = parsePortArguments(arguments, {});
    if (const auto* error = std::get_if<std::string>(&parsed)) return usageError("in-use", *error, streams);
    const auto port = std::get<PortArguments>(parsed).port;
    try {
        // Any listener counts, web or not: nothing needs to be probed.
        bool used = makeService(false).isInUse(port);
        streams.out << ShortcutSentences::inUse(port, used) << '\n';
        // Scripts can branch on the status alone; since exitCannotTell is separate, an unreadable
        // list is not mistaken for a free port.
        return used ? exitSuccess : exitFree;
    } catch (const IntentFailure& failure) {
        streams.err << failure.message() << '\n';
        return exitCannotTell;
    }
}

}  // namespace lanternfig::cli
