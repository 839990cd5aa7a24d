/*
 * Stops the server on one port: parses the arguments, plans the stop, asks for consent when
 * needed, then makes one unforced stop and maps its outcome to an exit status. The order matters:
 * a blocked plan is refused before --yes is looked at, so the flag skips the question but not the
 * protection. An IntentFailure thrown along the way is printed and mapped by its kind instead.
 */
#include <istream>
#include <ostream>

#include "ListFormat.h"
#include "PortArguments.h"
#include "Shortcuts/ShortcutSentences.h"
#include "ShortcutCommands.h"

namespace lanternfig::cli {

namespace {

using Outcome = CompanionKillResult::Outcome;

// Kinds without a status of their own end as exitFailure; a blocked port and a refusal by the
// Companion share exitRefused (3).
int stopStatusOf(IntentFailure::Kind kind) {
    switch (kind) {
        case IntentFailure::Kind::notRunning: return exitNotRunning;
        case IntentFailure::Kind::blocked:
        case IntentFailure::Kind::companionRefused: return exitRefused;
        case IntentFailure::Kind::companionMissing: return exitNoCompanion;
        default: return exitFailure;
    }
}

int stopStatusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::terminated: return exitSuccess;
        case Outcome::refused: return exitRefused;
        default: return exitFailure;
    }
}

// Asks on the terminal; only an explicit yes counts.
bool confirmed(const std::string& prompt, Streams streams) {
    // The question goes to standard error, which leaves standard output to the success sentence,
    // and is flushed because it ends without a newline. End of input or an empty line counts as
    // no.
    streams.err << terminalSafe(prompt) << " [y/N] " << std::flush;
    std::string answer;
    if (!streams.in || !std::getline(*streams.in, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace

int stopCommand(const std::vector<std::string>& arguments, Streams streams) {
    return runStop(arguments, streams, ServerService::live);
}

int runStop(const std::vector<std::string>& arguments, Streams streams, const ServiceMaker& makeService) {
    auto parsed = parsePortArguments(arguments, {"--yes", "--no-probe"});
    if (const auto* error = std::get_if<std::string>(&parsed)) return usageError("stop", *error, streams);
    const auto& options = std::get<PortArguments>(parsed);
    try {
        ServerService service = makeService(!options.has("--no-probe"));
        auto plan = service.plan(options.port);
        // plan.server is dereferenced below without a check, so a plan that isn't blocked must
        // carry a server.
        if (plan.kind == ServerService::StopPlan::Kind::blocked) {
            streams.err << terminalSafe(ShortcutSentences::wontStop(plan.reason)) << '\n';
            return exitRefused;
        }
        if (!options.has("--yes")) {
            // Nobody to ask: a script must say --yes itself.
            if (!streams.interactive) {
                streams.err << "lanternfig stop: not stopping without a yes; run it in a terminal, or pass --yes\n";
                return exitRefused;
            }
            if (!confirmed(ShortcutSentences::stopPrompt(*plan.server, options.port, plan.warnings), streams)) {
                streams.err << "Not stopped.\n";
                return exitRefused;
            }
        }
        // Never forced: a server that ignores the polite stop is left to the application.
        auto answer = service.stop(*plan.server, false);
        (answer.outcome == Outcome::terminated ? streams.out : streams.err) << terminalSafe(answer.sentence) << '\n';
        return stopStatusOf(answer.outcome);
    } catch (const IntentFailure& failure) {
        streams.err << terminalSafe(failure.message()) << '\n';
        return stopStatusOf(failure.kind());
    }
}

}  // namespace lanternfig::cli
