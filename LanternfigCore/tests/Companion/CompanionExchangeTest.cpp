/*
 * Checks the layer that turns what a Companion connection returns or throws into values a caller
 * can act on: an availability for the status question, a kill report or a failure for the stop
 * question. The first test feeds stored exceptions straight to the two mapping functions, with no
 * socket involved. The others make whole calls, first against places where nobody listens and then
 * against a thread that hands out prepared answers in order.
 */
#include "Companion/CompanionExchange.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using ClientError = CompanionConnection::ClientError;
using ErrorCode = CompanionResponse::ErrorCode;

// Stores an error as if it had been caught, without a throw in the test. The stored type is the
// argument's own type, so the mapping functions can tell a ClientError from another exception or
// from a plain int.
template <typename Error>
std::exception_ptr thrownAs(Error error) {
    return std::make_exception_ptr(std::move(error));
}

// Every way an exchange can fail, and what each question makes of it.
TEST(CompanionExchange, EachFailureMapsToOneAvailabilityAndOneStopFailure) {
    // Availability shows the full text of what(), while a rejected stop passes on only the
    // Companion's own message. For the badRequest case that is "rejected (badRequest): serverID
    // must be..." against "serverID must be...".
    const std::string rejectedText = ClientError::rejected(ErrorCode::badRequest, "serverID must be a server id from the list").what();
    const std::string protocolText = ClientError::protocolError("system(13, connect)").what();
    struct Case {
        std::exception_ptr error;
        CompanionAvailability availability;
        CompanionFailure failure;
    } cases[] = {
        {thrownAs(ClientError::unauthorized("Not allowed: who are you")),
         CompanionAvailability::refused("Not allowed: who are you"), CompanionFailure::refused("Not allowed: who are you")},
        {thrownAs(ClientError::notInstalled()), CompanionAvailability::notInstalled(), CompanionFailure::notInstalled()},
        {thrownAs(ClientError::timedOut()), CompanionAvailability::unreachable("The Companion did not answer."),
         CompanionFailure::timedOut()},
        {thrownAs(ClientError::rejected(ErrorCode::badRequest, "serverID must be a server id from the list")),
         CompanionAvailability::unreachable(rejectedText),
         CompanionFailure::other("serverID must be a server id from the list")},
        {thrownAs(ClientError::rejected(ErrorCode::internalError, "")), CompanionAvailability::unreachable("rejected (internalError): "),
         CompanionFailure::other("")},
        {thrownAs(ClientError::protocolError("system(13, connect)")), CompanionAvailability::unreachable(protocolText),
         CompanionFailure::other(protocolText)},
        // The Companion hung up without an answer: it quit during the stop.
        {thrownAs(ClientError::protocolError("closed")),
         CompanionAvailability::unreachable(ClientError::protocolError("closed").what()),
         CompanionFailure::other(std::string(CompanionExchange::closedBeforeAnswer))},
        {thrownAs(std::runtime_error("bad_alloc somewhere")), CompanionAvailability::unreachable("bad_alloc somewhere"),
         CompanionFailure::other("bad_alloc somewhere")},
        {thrownAs(42), CompanionAvailability::unreachable("unknown error"), CompanionFailure::other("unknown error")},
    };
    // Kind and text are compared separately so that a failed check names the part that differs.
    // The last case throws the int 42, which has no what(), and must still give a fixed text.
    for (const auto& c : cases) {
        auto availability = CompanionExchange::availabilityFor(c.error);
        auto failure = CompanionExchange::failureFor(c.error);
        EXPECT_EQ(availability.kind, c.availability.kind) << c.availability.text;
        EXPECT_EQ(availability.text, c.availability.text);
        EXPECT_EQ(failure.kind, c.failure.kind) << c.failure.message;
        EXPECT_EQ(failure.message, c.failure.message);
    }
    // The expected text above was itself made with what(), so this comparison with a literal is
    // what pins the wording.
    EXPECT_EQ(rejectedText, "rejected (badRequest): serverID must be a server id from the list");
}

TEST(CompanionExchange, NothingListeningIsNotInstalledForBothQuestions) {
    testing::TemporaryFolder folder;
    CompanionConnection missing(testing::pathIn(folder, "companion.sock"));
    // Both questions must return a value here where the connection itself throws; an exception
    // reaching this line would fail the test.
    EXPECT_EQ(CompanionExchange::status(missing), CompanionAvailability::notInstalled());
    EXPECT_EQ(CompanionExchange::kill(missing, "0123456789abcdef", false),
              CompanionKillAnswer(CompanionFailure::notInstalled()));

    // A file left behind by a Companion that crashed: nobody listens on it.
    auto stale = testing::pathIn(folder, "stale.sock");
    { UniqueFd left = UnixSocket::listen(stale, 1); }
    EXPECT_EQ(CompanionExchange::status(CompanionConnection(stale)), CompanionAvailability::notInstalled());
}

// A Companion that answers every request with one fixed frame.
TEST(CompanionExchange, ARejectedStopCarriesTheCompanionsMessageAndAReportIsASuccess) {
    testing::TemporaryFolder folder;
    auto path = testing::pathIn(folder, "companion.sock");
    // Listening starts before the thread does, so the first call can connect even if the thread is
    // not yet at its accept.
    UniqueFd listener = UnixSocket::listen(path, 4);
    CompanionKillResult stillRunning;
    stillRunning.outcome = CompanionKillResult::Outcome::stillRunning;
    stillRunning.message = "node ignored the request.";
    // The order matters: the first call below gets the refusal and the second the report. Their
    // ids "x" and "y" are made up and match no request, which the client accepts.
    std::vector<CompanionResponse> answers{
        CompanionResponse::failure(ErrorCode::badRequest, "serverID must be a server id from the list", "x"),
        CompanionResponse("y", true, std::nullopt, std::nullopt, std::nullopt, stillRunning),
    };
    // The thread refers to listener and answers by reference, so both must stay alive until the
    // join at the end.
    std::thread server([&] {
        for (const auto& answer : answers) {
            // Each answer takes a connection of its own, closed at the end of the round. If no
            // client comes in time the thread leaves, so the join below cannot hang on a missing
            // call.
            auto fd = UnixSocket::accept(listener.get(), 10);
            if (!fd) return;
            // The request is read to its end and dropped; the answer depends only on its place in
            // the list.
            CompanionFraming::readBody(fd->get(), UnixSocket::deadlineAfter(5));
            testing::sendBytes(fd->get(), CompanionFraming::encode(answer));
        }
    });
    CompanionConnection connection(path);
    EXPECT_EQ(CompanionExchange::kill(connection, "0123456789abcdef", false),
              CompanionKillAnswer(CompanionFailure::other("serverID must be a server id from the list")));
    // A process that is still running is a report and not a failure: the Companion did answer, and
    // its whole result must arrive unchanged.
    EXPECT_EQ(CompanionExchange::kill(connection, "0123456789abcdef", true), CompanionKillAnswer(stillRunning));
    // Has to be reached on every path, since destroying a joinable thread ends the program. The
    // checks above are therefore EXPECT, which carries on after a mismatch, and not ASSERT, which
    // would return.
    server.join();
}

}  // namespace
}  // namespace lanternfig
