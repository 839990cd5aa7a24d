/*
 * Runs a status or stop request over a CompanionConnection and turns whatever it throws into a
 * plain value. status() and kill() catch everything and hand the current exception to
 * availabilityFor() or failureFor(), which rethrow it to recover its type. The two mappings differ
 * because a status answer has no separate case for a time-out, while a stop answer does.
 */
#include "Companion/CompanionExchange.h"

namespace lanternfig::CompanionExchange {

namespace {

using ClientError = CompanionConnection::ClientError;

// The text of an error nobody expected: its own description, so the user
// still sees something a developer can act on.
std::string descriptionOf(const std::exception_ptr& error) {
    // Rethrowing is the way to reach the object behind an exception_ptr; the pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

CompanionAvailability availabilityFor(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClientError& caught) {
        switch (caught.kind()) {
            case ClientError::Kind::unauthorized: return CompanionAvailability::refused(caught.message());
            case ClientError::Kind::notInstalled: return CompanionAvailability::notInstalled();
            // A time-out becomes unreachable with a fixed sentence, since CompanionAvailability
            // has no kind of its own for it.
            case ClientError::Kind::timedOut: return CompanionAvailability::unreachable(std::string(didNotAnswer));
            case ClientError::Kind::rejected:
            // what() adds the kind to the detail, so text "system(13, connect)" is shown as
            // "protocol error: system(13, connect)".
            case ClientError::Kind::protocolError: return CompanionAvailability::unreachable(caught.what());
        }
    } catch (...) {
    }
    // Reached for anything that is not a ClientError, which the empty handler above lets fall
    // through to here.
    return CompanionAvailability::unreachable(descriptionOf(error));
}

CompanionFailure failureFor(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClientError& caught) {
        switch (caught.kind()) {
            case ClientError::Kind::unauthorized: return CompanionFailure::refused(caught.message());
            // The code is for programs; the message, possibly empty, is for the user.
            case ClientError::Kind::rejected: return CompanionFailure::other(caught.message());
            case ClientError::Kind::notInstalled: return CompanionFailure::notInstalled();
            case ClientError::Kind::timedOut: return CompanionFailure::timedOut();
            case ClientError::Kind::protocolError:
                // ClientError keeps a socket error only as text, so a closed connection is
                // recognised by comparing text forms; changing how either side builds that text
                // would lose this case.
                if (caught.text() == UnixSocket::SocketError::closed().textForm()) {
                    return CompanionFailure::other(std::string(closedBeforeAnswer));
                }
                return CompanionFailure::other(caught.what());
        }
    } catch (...) {
    }
    return CompanionFailure::other(descriptionOf(error));
}

CompanionAvailability status(const CompanionConnection& connection) {
    try {
        return CompanionAvailability::available(connection.status(statusTimeout));
    } catch (...) {
        // current_exception() has to be called inside the handler, while the exception is still
        // being handled.
        return availabilityFor(std::current_exception());
    }
}

CompanionKillAnswer kill(const CompanionConnection& connection, std::string_view serverID, bool force) {
    try {
        return connection.kill(serverID, force, stopTimeout);
    } catch (...) {
        return failureFor(std::current_exception());
    }
}

}  // namespace lanternfig::CompanionExchange
