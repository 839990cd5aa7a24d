#pragma once

#include <exception>
#include <string_view>

#include "Companion/CompanionAnswers.h"
#include "Companion/CompanionConnection.h"

// The two questions every Companion caller asks, as blocking calls that never
// throw: the application runs them on worker threads, the command-line tool on
// its only thread. Every failure comes back as a value the caller shows.
namespace lanternfig::CompanionExchange {

// Whole-exchange deadlines; connecting alone gives up after the smaller of this
// and CompanionConnection::connectTimeout.
inline constexpr double statusTimeout = 1.5;
inline constexpr double stopTimeout = CompanionProtocol::killTimeout;

// A status request that got no answer in time.
inline constexpr std::string_view didNotAnswer = "The Companion did not answer.";
// A stop whose connection the Companion closed before it answered: it quit,
// or was ended, while the stop was under way.
inline constexpr std::string_view closedBeforeAnswer =
    "The Companion closed the connection before it answered (it may have quit), so the server may or may not "
    "have stopped. The list will update.";

CompanionAvailability status(const CompanionConnection& connection);
CompanionKillAnswer kill(const CompanionConnection& connection, std::string_view serverID, bool force);

// What a failed exchange means to each question; `error` is whatever the
// connection threw.
CompanionAvailability availabilityFor(const std::exception_ptr& error);
CompanionFailure failureFor(const std::exception_ptr& error);

}  // namespace lanternfig::CompanionExchange
