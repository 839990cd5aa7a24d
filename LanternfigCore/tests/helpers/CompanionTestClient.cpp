// A Companion client for tests, built twice under different names so that one
// copy is on the server's allowed list and the other is not:
//   lanternfig-companion-test-client --socket PATH status|kill ID|force-kill ID|status-after-line
// Prints one JSON line: the status or stop result, or {"error": kind, ...}.
// status-after-line asks for the status once a line arrives on standard
// input, so a test can change the world (the program's file) in between.
#include <cstdio>
#include <cstring>
#include <string>

#include "Companion/CompanionConnection.h"
#include "Companion/CompanionProtocol.h"

using namespace lanternfig;

namespace {

const char* kindName(CompanionConnection::ClientError::Kind kind) {
    using Kind = CompanionConnection::ClientError::Kind;
    switch (kind) {
        case Kind::unauthorized: return "unauthorized";
        case Kind::rejected: return "rejected";
        case Kind::protocolError: return "protocolError";
        case Kind::notInstalled: return "notInstalled";
        case Kind::timedOut: return "timedOut";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "--socket") != 0) {
        std::fprintf(stderr, "usage: %s --socket PATH status|kill ID|force-kill ID\n", argv[0]);
        return 2;
    }
    CompanionConnection connection(argv[2]);
    std::string op = argv[3];
    try {
        Json answer;
        if (op == "status-after-line") {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin)) return 2;
            op = "status";
        }
        if (op == "status") {
            answer = toJson(connection.status(1.5));
        } else if ((op == "kill" || op == "force-kill") && argc >= 5) {
            answer = toJson(connection.kill(argv[4], op == "force-kill", CompanionProtocol::killTimeout));
        } else {
            return 2;
        }
        std::printf("%s\n", answer.dump().c_str());
        return 0;
    } catch (const CompanionConnection::ClientError& error) {
        Json answer = {{"error", kindName(error.kind())}, {"code", error.code()}, {"message", error.message()},
                       {"text", error.text()}};
        std::printf("%s\n", answer.dump().c_str());
        return 1;
    }
}
