/*
 * Pins the byte format that Companion messages have on the socket: a length of four bytes, most
 * significant first, followed by that many bytes of JSON. Encoding is compared with literal text,
 * so key order and omitted fields count, while decoding is checked through round trips, bodies it
 * must refuse and bodies it must tolerate. The decoders take the body alone, which is why the
 * tests cut off the first four bytes of a frame before decoding it. The last tests cover the size
 * limit on both sides, in the encoder and in the reader of a socket.
 */
#include "Companion/CompanionFraming.h"

#include <gtest/gtest.h>

#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using CompanionFraming::FramingError;
using testing::bytesOf;
using testing::frameOf;
using Op = CompanionRequest::Op;
using ErrorCode = CompanionResponse::ErrorCode;
using Outcome = CompanionKillResult::Outcome;

const std::string requestID = "6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B";

// Fills in the optional parts too, a signal, a warning and the process that took over the port, so
// that the frames made from it show all of them.
CompanionKillResult respawnResult() {
    CompanionKillResult result;
    result.outcome = Outcome::respawned;
    result.message = "Stopped pid 4242, but node (pid 4300) is already listening on :3000. Something is restarting it.";
    result.signal = 15;
    result.warnings = {"careful"};
    result.elapsedSeconds = 1.62;
    result.server = {3000, 4242, "node"};
    result.respawnedAs = CompanionKillResult::Summary{3000, 4300, "node"};
    return result;
}

// Leaves signal and respawnedAs unset. In the JSON these two keys are then missing altogether,
// whereas the empty warnings are still written as [].
CompanionKillResult staleResult() {
    CompanionKillResult result;
    result.outcome = Outcome::stale;
    result.message = "That server is no longer running (or its process changed).";
    result.elapsedSeconds = 0.01;
    result.server = {0, 0, "?"};
    return result;
}

// Whole frames are compared, so a changed key order or an extra null is a failure even if a JSON
// parser would not mind. The forced stop request, for example, has 70 bytes of JSON and must start
// with 0, 0, 0, 70. Recent stops appear only in the status that has some; the other status has no
// such key.
TEST(CompanionFraming, GoldenFrames) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::string json;
    } cases[] = {
        {"status request", CompanionFraming::encode(CompanionRequest(Op::status, std::nullopt, requestID)),
         R"({"version":1,"id":")" + requestID + R"(","op":"status"})"},
        {"forced stop request", CompanionFraming::encode(CompanionRequest(Op::forceKill, "0123456789abcdef", "R1")),
         R"({"version":1,"id":"R1","op":"forceKill","serverID":"0123456789abcdef"})"},
        {"status answer",
         CompanionFraming::encode(CompanionResponse("R2", true, std::nullopt, std::nullopt,
                                                    CompanionStatus{"1.0.0", 1, 4242, 12.5})),
         R"({"version":1,"id":"R2","ok":true,"status":{"companionVersion":"1.0.0","protocolVersion":1,"pid":4242,"uptimeSeconds":12.5}})"},
        {"status answer naming recent stops",
         CompanionFraming::encode(CompanionResponse("R5", true, std::nullopt, std::nullopt,
                                                    CompanionStatus{"1.0.0", 1, 4242, 12.5, {"0123456789abcdef"}})),
         R"({"version":1,"id":"R5","ok":true,"status":{"companionVersion":"1.0.0","protocolVersion":1,"pid":4242,"uptimeSeconds":12.5,"recentStops":["0123456789abcdef"]}})"},
        {"busy answer", CompanionFraming::encode(CompanionResponse::failure(ErrorCode::internalError, "Companion is busy", "")),
         R"({"version":1,"id":"","ok":false,"error":"internalError","message":"Companion is busy"})"},
        {"respawn answer",
         CompanionFraming::encode(CompanionResponse("R3", true, std::nullopt, std::nullopt, std::nullopt, respawnResult())),
         R"({"version":1,"id":"R3","ok":true,"kill":{"outcome":"respawned","message":"Stopped pid 4242, but node (pid 4300) is already listening on :3000. Something is restarting it.","signal":15,"warnings":["careful"],"elapsedSeconds":1.62,"server":{"port":3000,"pid":4242,"name":"node"},"respawnedAs":{"port":3000,"pid":4300,"name":"node"}}})"},
        {"stop without a signal",
         CompanionFraming::encode(CompanionResponse("R4", true, std::nullopt, std::nullopt, std::nullopt, staleResult())),
         R"({"version":1,"id":"R4","ok":true,"kill":{"outcome":"stale","message":"That server is no longer running (or its process changed).","warnings":[],"elapsedSeconds":0.01,"server":{"port":0,"pid":0,"name":"?"}}})"},
    };
    for (const auto& c : cases) {
        // The message on a mismatch skips the four length bytes, which are not readable text.
        EXPECT_EQ(c.frame, frameOf(c.json)) << c.what << "\n got: "
                                            << std::string(c.frame.begin() + 4, c.frame.end());
    }
}

// Covers values that are easy to lose on the way: a small fraction such as 0.000123, a whole
// number in a floating-point field, several recent stops, and a result with a signal but no
// successor process.
TEST(CompanionFraming, EveryRecordSurvivesARoundTrip) {
    CompanionKillResult stillRunning = staleResult();
    stillRunning.outcome = Outcome::stillRunning;
    stillRunning.signal = 9;
    std::vector<CompanionResponse> responses = {
        CompanionResponse("A", true, std::nullopt, std::nullopt, CompanionStatus{"1.0.0", 1, 1, 0.000123}),
        CompanionResponse("E", true, std::nullopt, std::nullopt,
                          CompanionStatus{"1.0.0", 1, 1, 2, {"0123456789abcdef", "fedcba9876543210"}}),
        CompanionResponse("B", true, std::nullopt, std::nullopt, std::nullopt, respawnResult()),
        CompanionResponse("C", true, std::nullopt, std::nullopt, std::nullopt, stillRunning),
        CompanionResponse::failure(ErrorCode::unsupportedVersion, "Protocol version 2 is not supported (this is 1)", "D"),
    };
    for (const auto& response : responses) {
        auto frame = CompanionFraming::encode(response);
        EXPECT_EQ(CompanionFraming::decodeResponse(std::span(frame).subspan(4)), response);
    }
    // Each of the eight full-width characters takes three bytes in UTF-8, so a length counted in
    // characters would be wrong. Version 7 must also survive: decoding hands over the version it
    // finds, and judging it is left to the caller.
    CompanionRequest request(Op::kill, "ＡＢＣＤ１２３４", requestID, 7);
    auto frame = CompanionFraming::encode(request);
    EXPECT_EQ(CompanionFraming::decodeRequest(std::span(frame).subspan(4)), request);
}

TEST(CompanionFraming, OutcomesTravelAsTheirWireNames) {
    std::pair<Outcome, const char*> names[] = {
        {Outcome::terminated, "terminated"}, {Outcome::respawned, "respawned"},
        {Outcome::stillRunning, "still_running"}, {Outcome::refused, "refused"},
        {Outcome::stale, "stale"}, {Outcome::permissionDenied, "permission_denied"},
        {Outcome::failed, "failed"}};
    // Checks both directions with one table, so the writer and the reader cannot drift apart.
    for (const auto& [outcome, name] : names) {
        EXPECT_EQ(rawValue(outcome), name);
        EXPECT_EQ(killOutcomeFromRaw(name), outcome);
    }
    // Names in the style of the C++ enumerators are not accepted in place of the underscored ones,
    // and an unknown name gives nullopt instead of an exception.
    EXPECT_EQ(killOutcomeFromRaw("stillRunning"), std::nullopt);
    EXPECT_EQ(killOutcomeFromRaw("permissionDenied"), std::nullopt);
}

TEST(CompanionFraming, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    CompanionKillResult result = staleResult();
    // The escape \xfe ends at the n, which is no hexadecimal digit. A following letter from a to f
    // would be taken into the escape and change the bytes.
    result.server.name = std::string("bad\xff\xfename");
    auto frame = CompanionFraming::encode(CompanionResponse("E", true, std::nullopt, std::nullopt, std::nullopt, result));
    auto decoded = CompanionFraming::decodeResponse(std::span(frame).subspan(4));
    // Each of the two invalid bytes becomes a U+FFFD of its own and the letters around them stay.
    // Writing is lenient here, while a received body with invalid UTF-8 is refused, as the next
    // test shows.
    EXPECT_EQ(decoded.kill->server.name, "bad\uFFFD\uFFFDname");
}

TEST(CompanionFraming, BodiesThatDoNotDecode) {
    // The beginning of a valid kill object, left open after its last comma. A case adds the server
    // and three closing braces, for the server, the kill and the whole answer, so that the port or
    // pid is the only thing wrong with it.
    const std::string kill = R"("kill":{"outcome":"stale","message":"m","warnings":[],"elapsedSeconds":0,)";
    // The numeric cases lie just outside what a field can hold: 18446744073709551616 is 2 to the
    // power of 64, 2147483648 is one more than a signed 32-bit pid allows, a port ends at 65535,
    // and 1e400 is beyond the range of a double.
    struct Case {
        const char* what;
        std::string body;
        bool asRequest;
    } cases[] = {
        {"empty body", "", true},
        {"not JSON", "hello", true},
        {"JSON array", "[1,2]", true},
        {"unknown op", R"({"version":1,"id":"x","op":"restart"})", true},
        {"op in the wrong case", R"({"version":1,"id":"x","op":"Status"})", true},
        {"version as text", R"({"version":"1","id":"x","op":"status"})", true},
        {"version beyond 64 bits", R"({"version":18446744073709551616,"id":"x","op":"status"})", true},
        {"fractional version", R"({"version":1.5,"id":"x","op":"status"})", true},
        {"missing id", R"({"version":1,"op":"status"})", true},
        {"server id as number", R"({"version":1,"id":"x","op":"kill","serverID":12345678})", true},
        {"invalid UTF-8", "{\"version\":1,\"id\":\"\xff\",\"op\":\"status\"}", true},
        {"ok as text", R"({"version":1,"id":"","ok":"true"})", false},
        {"unknown error code", R"({"version":1,"id":"","ok":false,"error":"busy"})", false},
        {"port 70000", R"({"version":1,"id":"","ok":true,)" + kill + R"("server":{"port":70000,"pid":1,"name":"n"}}})", false},
        {"negative port", R"({"version":1,"id":"","ok":true,)" + kill + R"("server":{"port":-1,"pid":1,"name":"n"}}})", false},
        {"pid beyond 32 bits", R"({"version":1,"id":"","ok":true,)" + kill + R"("server":{"port":1,"pid":2147483648,"name":"n"}}})", false},
        {"warnings missing", R"({"version":1,"id":"","ok":true,"kill":{"outcome":"stale","message":"m","elapsedSeconds":0,"server":{"port":1,"pid":1,"name":"n"}}})", false},
        {"warnings not strings", R"({"version":1,"id":"","ok":true,"kill":{"outcome":"stale","message":"m","warnings":[1],"elapsedSeconds":0,"server":{"port":1,"pid":1,"name":"n"}}})", false},
        {"outcome by case name", R"({"version":1,"id":"","ok":true,"kill":{"outcome":"stillRunning","message":"m","warnings":[],"elapsedSeconds":0,"server":{"port":1,"pid":1,"name":"n"}}})", false},
        {"elapsed too large for a double", R"({"version":1,"id":"","ok":true,"kill":{"outcome":"stale","message":"m","warnings":[],"elapsedSeconds":1e400,"server":{"port":1,"pid":1,"name":"n"}}})", false},
        {"status pid as text", R"({"version":1,"id":"","ok":true,"status":{"companionVersion":"1","protocolVersion":1,"pid":"1","uptimeSeconds":1}})", false},
        {"status not an object", R"({"version":1,"id":"","ok":true,"status":[]})", false},
    };
    for (const auto& c : cases) {
        auto body = bytesOf(c.body);
        try {
            if (c.asRequest) {
                CompanionFraming::decodeRequest(body);
            } else {
                CompanionFraming::decodeResponse(body);
            }
            // Reached only when the decoder accepted the body. An exception of another type is not
            // caught below and fails the test too, so errors of the JSON library must not get
            // through.
            ADD_FAILURE() << c.what << " decoded";
        } catch (const FramingError& error) {
            EXPECT_EQ(error, FramingError::malformed()) << c.what;
        }
    }
}

// Unknown keys are skipped whatever their value, even a nested object, so a peer may add fields
// without breaking this reader. The expected request names no version and still equals one with
// version 1, which is thus its default.
TEST(CompanionFraming, ReadersAcceptAnyKeyOrderAndIgnoreUnknownKeys) {
    auto request = CompanionFraming::decodeRequest(
        bytesOf(R"({"serverID":"abcdef12","extra":{"a":[1]},"op":"kill","id":"Q","version":1})"));
    EXPECT_EQ(request, CompanionRequest(Op::kill, "abcdef12", "Q"));
    auto response = CompanionFraming::decodeResponse(bytesOf(R"({"ok":true,"id":"Q","version":1,"future":true})"));
    EXPECT_EQ(response, CompanionResponse("Q", true));
}

TEST(CompanionFraming, LengthLimits) {
    // A request whose JSON is exactly the limit is framed; one byte more is refused.
    std::string prefix = R"({"version":1,"id":"x","op":"kill","serverID":")";
    // The 2 stands for the closing quote and brace. The prefix has 46 bytes, so the id gets 65536
    // - 46 - 2 = 65488 letters and the JSON is exactly 65536 bytes long.
    std::string atLimit(CompanionProtocol::maxMessageBytes - prefix.size() - 2, 'a');
    auto frame = CompanionFraming::encode(CompanionRequest(Op::kill, atLimit, "x"));
    // The limit applies to the JSON alone; the four length bytes come on top of it.
    ASSERT_EQ(frame.size(), 65540u);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<std::uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(CompanionFraming::length(std::span(frame).first(4)), 65536u);
    EXPECT_EQ(CompanionFraming::decodeRequest(std::span(frame).subspan(4)).serverID, atLimit);
    try {
        // The encoder must refuse this by itself, so that no frame is sent that the other side
        // would have to reject. The error carries the size of the JSON without the header.
        CompanionFraming::encode(CompanionRequest(Op::kill, atLimit + "a", "x"));
        ADD_FAILURE() << "65,537 bytes were framed";
    } catch (const FramingError& error) {
        EXPECT_EQ(error, FramingError::tooLarge(65537));
        EXPECT_EQ(error.textForm(), "tooLarge(65537)");
    }

    // One of length and error is set in each case. A length of zero is valid as a header, although
    // an empty body does not decode afterwards. The bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258, which
    // a reader with the opposite byte order would miss.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> header;
        std::optional<std::size_t> length;
        std::optional<FramingError> error;
    } cases[] = {
        {"zero", {0, 0, 0, 0}, 0, std::nullopt},
        {"limit", {0, 1, 0, 0}, 65536, std::nullopt},
        {"one above", {0, 1, 0, 1}, std::nullopt, FramingError::tooLarge(65537)},
        {"largest", {0xff, 0xff, 0xff, 0xff}, std::nullopt, FramingError::tooLarge(4294967295u)},
        {"big-endian", {0, 0, 1, 2}, 258, std::nullopt},
        {"three bytes", {0, 0, 1}, std::nullopt, FramingError::truncated()},
        {"five bytes", {0, 0, 0, 1, 0}, std::nullopt, FramingError::truncated()},
        {"no bytes", {}, std::nullopt, FramingError::truncated()},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(CompanionFraming::length(c.header), c.length) << c.what;
            // Together with the comparison above this fails a header that should have been
            // refused; in the handler, an error where none was expected differs from the empty
            // optional.
            EXPECT_FALSE(c.error) << c.what;
        } catch (const FramingError& error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(CompanionFraming, TheReaderStopsAtAnOversizedHeader) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd reader(pair[0]), writer(pair[1]);
    // The header announces 65537 bytes but only two follow. A reader that tried to fetch the body
    // first would run into its deadline instead of reporting the size.
    testing::sendBytes(writer.get(), {0, 1, 0, 1, '{', '}'});
    try {
        // Must throw right after the header, before it takes any of the body. The two bytes still
        // waiting in the socket are the proof, since a byte read too many would be missing from
        // them.
        CompanionFraming::readBody(reader.get(), UnixSocket::deadlineAfter(1));
        ADD_FAILURE() << "an oversized frame was read";
    } catch (const FramingError& error) {
        EXPECT_EQ(error, FramingError::tooLarge(65537));
    }
    // The body was left unread.
    EXPECT_EQ(UnixSocket::readExactly(reader.get(), 2, UnixSocket::deadlineAfter(1)), bytesOf("{}"));
}

}  // namespace
}  // namespace lanternfig
