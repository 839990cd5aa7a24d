#pragma once

#include <stdexcept>
#include <string>

namespace lanternfig {

// A shortcut that could not do what it was asked: one finished English
// sentence for the user, and what kind of failure it is, so a program can
// tell the cases apart (exit statuses, D-Bus error names).
class IntentFailure : public std::runtime_error {
public:
    enum class Kind {
        scanFailed,        // the socket table could not be read
        invalidPort,       // not a port number from 1 to 65535
        notRunning,        // nothing listens on the port
        ambiguous,         // several programs listen on the port
        notWebServer,      // open: the server has no web address
        openFailed,        // open: the browser could not be started
        blocked,           // stop: the protection policy refuses
        companionMissing,  // stop: no Companion listens
        companionRefused,  // stop: the Companion refused this caller
        timedOut,          // stop: no answer within the stop's time-out
        stillRunning,      // stop: the server ignored the polite stop
        failed,            // stop: any other failure to get an answer
        busy,              // too many calls are waiting already; ask again later
        notAllowed,        // the caller may not have it done (a sandboxed program)
    };

    IntentFailure(Kind kind, std::string message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }

private:
    Kind kind_;
};

}  // namespace lanternfig
