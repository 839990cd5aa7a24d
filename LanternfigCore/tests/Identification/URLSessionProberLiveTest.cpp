#include "Identification/URLSessionProber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>

#include "Support/LanternfigConstants.h"
#include "testing/ProbeFixtures.h"

namespace lanternfig {
namespace {

using testing::ScriptedListener;

const std::string proberFixtures = LANTERNFIG_FIXTURES_DIR;

std::string expectedRequest(const std::string& hostHeader) {
    return "GET / HTTP/1.1\r\nHost: " + hostHeader +
           "\r\nUser-Agent: Lanternfig/" + std::string(Lanternfig::version) +
           " (local server discovery)\r\nAccept: text/html,*/*;q=0.5\r\n"
           "Connection: close\r\n\r\n";
}

// A response with the given status line and header lines; Content-Length is added.
std::string response(const std::string& status, const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// Answers of real loopback servers, each checked down to the request bytes
// the prober sent: exactly one plain GET, no cookie, no proxy talk, and no
// HTTPS attempt after an HTTP answer, whatever the status.
TEST(URLSessionProberLive, HTTPAnswers) {
    ScriptedListener redirectTarget(ScriptedListener::Mode::respond, response("200 OK", "target"));
    const std::string target = "http://127.0.0.1:" + std::to_string(redirectTarget.port()) + "/elsewhere";
    const std::string cutCharacter = std::string(65535, 'a') + "\xC3\xA9" + "tail";

    struct Case {
        std::string name;
        std::string reply;
        int status;
        std::map<std::string, std::string> headers;  // expected among the result's headers
        std::string body;
        HTMLMetadata metadata;
    } cases[] = {
        {"not found", response("404 Not Found", "not found", "Content-Type: text/plain\r\n"), 404,
         {{"content-type", "text/plain"}}, "not found", {}},
        {"server error", response("500 Internal Server Error", "boom"), 500, {}, "boom", {}},
        {"redirect, reported and not followed",
         response("301 Moved Permanently", "", "Location: " + target + "\r\n"), 301,
         {{"location", target}}, "", {}},
        {"header names lowercased, values unchanged",
         response("200 OK", "<title>  Hello\n  World </title>x",
                  "Content-Type: Text/HTML; Charset=UTF-8\r\nX-Powered-By: Express\r\n"
                  "Set-Cookie: a=1\r\nSet-Cookie: laravel_session=2\r\n"),
         200,
         {{"content-type", "Text/HTML; Charset=UTF-8"}, {"x-powered-by", "Express"},
          {"set-cookie", "a=1, laravel_session=2"}},
         "<title>  Hello\n  World </title>x", HTMLMetadata{"Hello World", {}, {}}},
        {"body cut at the limit",
         response("200 OK", std::string(100000, 'b')), 200, {},
         std::string(65536, 'b'), {}},
        {"character cut at the limit ends in one replacement", response("200 OK", cutCharacter), 200, {},
         std::string(65535, 'a') + "\xEF\xBF\xBD", {}},
        {"JSON with a title is read as HTML",
         response("200 OK", "{\"a\":\"<title>J</title>\"}\n", "Content-Type: application/json\r\n"),
         200, {}, "{\"a\":\"<title>J</title>\"}\n", HTMLMetadata{"J", {}, {}}},
        {"plain text without HTML marks has no metadata",
         response("200 OK", "<meta name=\"generator\" content=\"Hugo 0.1\">\n", "Content-Type: text/plain\r\n"),
         200, {}, "<meta name=\"generator\" content=\"Hugo 0.1\">\n", {}},
        {"the same as HTML has a generator",
         response("200 OK", "<meta name=\"generator\" content=\"Hugo 0.1\">\n", "Content-Type: text/html\r\n"),
         200, {}, "<meta name=\"generator\" content=\"Hugo 0.1\">\n", HTMLMetadata{{}, {}, "Hugo 0.1"}},
    };

    const URLSessionProber prober(1.5, 65536);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedListener server(ScriptedListener::Mode::respond, c.reply);
        const ProbeOutcome outcome = prober.probe(server.port(), {"127.0.0.1"});
        ASSERT_EQ(outcome.kind(), ProbeOutcome::Kind::http);
        const ProbeResult& result = *outcome.result();
        EXPECT_EQ(result.scheme, Scheme::http);
        EXPECT_EQ(result.host, "127.0.0.1");
        EXPECT_EQ(result.status, c.status);
        for (const auto& [name, value] : c.headers) EXPECT_EQ(result.headers.at(name), value) << name;
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.metadata, c.metadata);
        EXPECT_GE(result.elapsed, 0);
        EXPECT_EQ(server.connections(), 1);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], expectedRequest("127.0.0.1:" + std::to_string(server.port())));
    }
    EXPECT_EQ(redirectTarget.connections(), 0);
}

// Ports that take the connection but do not answer HTTP, and ports nobody
// listens on.
TEST(URLSessionProberLive, NonHTTPAndUnreachable) {
    const URLSessionProber prober(1.5, 65536);

    {
        SCOPED_TRACE("silent listener: one plain attempt that times out, nothing more");
        ScriptedListener silent(ScriptedListener::Mode::silent);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(prober.probe(silent.port(), {"127.0.0.1", "::1"}).kind(), ProbeOutcome::Kind::notHTTP);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // It waits for the idle time-out. That the idle time-out rather than the
        // 3 s limit of a whole attempt ends it is a matter of wall-clock time,
        // measured by bench-silent-enrichment; the bound here only catches a hang.
        EXPECT_GT(waited, 1.4);
        EXPECT_LT(waited, 10.0);
        EXPECT_EQ(silent.connections(), 1);
    }
    {
        SCOPED_TRACE("a greeting that is not HTTP: plain, then HTTPS, both fail");
        ScriptedListener ssh(ScriptedListener::Mode::greeting);
        EXPECT_EQ(prober.probe(ssh.port(), {"127.0.0.1", "::1"}).kind(), ProbeOutcome::Kind::notHTTP);
        EXPECT_EQ(ssh.connections(), 2);
    }
    {
        SCOPED_TRACE("connection dropped during the body");
        ScriptedListener dropping(ScriptedListener::Mode::respond,
                                  "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
        EXPECT_EQ(prober.probe(dropping.port(), {"127.0.0.1"}).kind(), ProbeOutcome::Kind::notHTTP);
    }
    {
        SCOPED_TRACE("refused everywhere");
        EXPECT_EQ(prober.probe(testing::unusedPort(), {"127.0.0.1"}).kind(), ProbeOutcome::Kind::unreachable);
    }
    {
        SCOPED_TRACE("no hosts at all");
        ScriptedListener server(ScriptedListener::Mode::respond, response("200 OK", "x"));
        EXPECT_EQ(prober.probe(server.port(), {}).kind(), ProbeOutcome::Kind::unreachable);
        EXPECT_EQ(server.connections(), 0);
    }
    {
        SCOPED_TRACE("names that would need a lookup are never tried");
        ScriptedListener server(ScriptedListener::Mode::respond, response("200 OK", "x"));
        EXPECT_EQ(prober.probe(server.port(), {"lanternfig-test.invalid"}).kind(), ProbeOutcome::Kind::unreachable);
    }
}

TEST(URLSessionProberLive, IPv4RefusedThenIPv6Answers) {
    ScriptedListener server(ScriptedListener::Mode::respond, response("200 OK", "six"), "::1");
    const ProbeOutcome outcome = URLSessionProber(1.5, 65536).probe(server.port(), {"127.0.0.1", "::1"});
    ASSERT_EQ(outcome.kind(), ProbeOutcome::Kind::http);
    EXPECT_EQ(outcome.result()->host, "::1");
    EXPECT_EQ(outcome.result()->body, "six");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], expectedRequest("[::1]:" + std::to_string(server.port())));
}

// Servers that answer in their own time: a head that arrived whole makes an
// HTTP answer even when the body is still streaming at the time-out, and
// interim 1xx answers are skipped, but only within the same time-out.
TEST(URLSessionProberLive, SlowBodiesAndInterimAnswers) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        ProbeOutcome::Kind kind;
    } cases[] = {
        {"an event stream that never ends", {"stream"}, ProbeOutcome::Kind::http},
        {"four interim answers before the page", {"interim", "4"}, ProbeOutcome::Kind::http},
        {"interim answers past the time-out of the attempt", {"interim", "12"}, ProbeOutcome::Kind::notHTTP},
        {"a head at once and a body that trickles", {"trickle"}, ProbeOutcome::Kind::http},
    };
    const URLSessionProber prober(1.5, 65536);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{testing::programPath("python3"), proberFixtures + "/probe/slow_http_server.py"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        testing::ServerProcess server(argv);
        const std::uint16_t port = server.waitForPort();
        ASSERT_NE(port, 0);
        const ProbeOutcome outcome = prober.probe(port, {"127.0.0.1"});
        ASSERT_EQ(outcome.kind(), c.kind);
        if (c.kind != ProbeOutcome::Kind::http) continue;
        EXPECT_EQ(outcome.result()->scheme, Scheme::http) << "no HTTPS attempt after an HTTP answer";
        EXPECT_EQ(outcome.result()->status, 200);
        EXPECT_EQ(outcome.result()->headers.at("content-type"), "text/html");
        if (c.arguments[0] == "trickle") {
            // Read until the attempt's time-out, not twice that: a trickling
            // body no longer outlasts the 2 s that `lanternfig list` waits, so
            // it is listed as the web server it is. The margin is for a loaded
            // machine.
            EXPECT_LT(outcome.result()->elapsed, 2.5);
            continue;
        }
        EXPECT_EQ(outcome.result()->metadata.title, "Slow fixture");
    }
}

// A TLS-only server with a self-signed certificate: the plain attempt fails,
// HTTPS succeeds, on every loopback spelling. Proxies named by the
// environment (pointing at a dead port) change nothing.
TEST(URLSessionProberLive, SelfSignedHTTPSAndProxiesIgnored) {
    testing::SelfSignedCertificate certificate;
    testing::ServerProcess tls({testing::programPath("python3"), proberFixtures + "/probe/tls_server.py", certificate.certificate,
                      certificate.key});
    const std::uint16_t tlsPort = tls.waitForPort();
    ASSERT_NE(tlsPort, 0);
    ScriptedListener plain(ScriptedListener::Mode::respond, response("200 OK", "plain"));

    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::unusedPort());
    for (bool proxies : {false, true}) {
        SCOPED_TRACE(proxies ? "with proxies in the environment" : "without proxies");
        std::list<testing::ScopedEnvironment> environment;
        if (proxies) {
            for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
                environment.emplace_back(name, deadProxy);
            }
            environment.emplace_back("NO_PROXY", std::nullopt);
            environment.emplace_back("no_proxy", std::nullopt);
        }
        const URLSessionProber prober(1.5, 65536);
        for (const char* host : {"127.0.0.1", "localhost"}) {
            SCOPED_TRACE(host);
            const ProbeOutcome secure = prober.probe(tlsPort, {host});
            ASSERT_EQ(secure.kind(), ProbeOutcome::Kind::http);
            EXPECT_EQ(secure.result()->scheme, Scheme::https);
            EXPECT_EQ(secure.result()->host, host);
            EXPECT_EQ(secure.result()->status, 200);
            EXPECT_EQ(secure.result()->metadata.title, "Secure fixture");
        }
        const ProbeOutcome clear = prober.probe(plain.port(), {"127.0.0.1"});
        ASSERT_EQ(clear.kind(), ProbeOutcome::Kind::http);
        EXPECT_EQ(clear.result()->body, "plain");
    }
}

}  // namespace
}  // namespace lanternfig
