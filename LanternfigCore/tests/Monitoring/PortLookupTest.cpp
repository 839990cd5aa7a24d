/*
 * Checks looking up a running server by port and the sentences that report the outcome. The lookup
 * takes a 64-bit number and the rows, and its result is invalid, not running, ambiguous or found;
 * describe then turns that result into text. The summary is built from the rows alone.
 */
#include <gtest/gtest.h>

#include "Monitoring/PortLookup.h"

namespace lanternfig {
namespace {

using namespace PortLookup;

// Without an id, the port and title are joined, as in "80nginx", so two rows alike in both also
// share an id.
WidgetServer row(std::uint16_t port, std::string title, std::string id = "") {
    if (id.empty()) id = std::to_string(port) + title;
    return WidgetServer(id, port, title, std::nullopt, false, std::nullopt, "localhost:" + std::to_string(port));
}

TEST(PortLookup, FindAndDescribe) {
    const auto vite = row(443, "Vite");
    struct Case {
        std::int64_t port;
        std::vector<WidgetServer> rows;
        Result expected;
        std::string sentence;
    } cases[] = {
        {0, {}, Invalid{"0 isn't a valid port number."}, "0 isn't a valid port number."},
        {-8080, {row(8080, "x")}, Invalid{"-8080 isn't a valid port number."}, "-8080 isn't a valid port number."},
        {65536, {row(0, "x")}, Invalid{"65536 isn't a valid port number."}, "65536 isn't a valid port number."},
        {65535, {row(80, "nginx")}, NotRunning{65535}, "Nothing is listening on port 65535."},
        {80,
         {row(80, "nginx"), row(443, "Vite"), row(80, "caddy")},
         Ambiguous{80, 2},
         "2 programs are listening on port 80. Open Lanternfig to choose."},
        {3000,
         {row(3000, "a"), row(3000, "b"), row(3000, "c")},
         Ambiguous{3000, 3},
         "3 programs are listening on port 3000. Open Lanternfig to choose."},
        {443, {row(80, "nginx"), vite}, Found{vite}, "Vite is running on port 443."},
        // The port is compared as a number, not truncated to 16 bits.
        {65536 + 443, {vite}, Invalid{"65979 isn't a valid port number."}, "65979 isn't a valid port number."},
    };
    // The range check comes before the rows: 0 and 65536 are invalid even when a row has port 0.
    // Two matches on port 80 give a count of 2 instead of a choice between them.
    for (const auto& c : cases) {
        auto result = find(c.port, c.rows);
        EXPECT_EQ(result, c.expected) << c.port;
        EXPECT_EQ(describe(result), c.sentence) << c.port;
    }
    // A found row is the whole row, not just one with the same port.
    EXPECT_NE(find(443, {vite}), Result(Found{row(443, "Vite", "other")}));
}

// Rows are listed by port, and rows on one port keep their given order (5 y before 5 x). The
// leading count covers all rows, not just those listed: three rows with limit 2 read "3 servers",
// two entries, "and 1 more".
TEST(PortLookup, Summary) {
    struct Case {
        std::vector<WidgetServer> rows;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {{}, 12, "Nothing is running."},
        {{}, 0, "Nothing is running."},
        {{row(900, "b"), row(80, "a")}, 12, "2 servers: 80 a, 900 b"},
        {{row(80, "a")}, 12, "1 server: 80 a"},
        {{row(3, "c"), row(1, "a"), row(2, "b")}, 2, "3 servers: 1 a, 2 b, and 1 more"},
        {{row(1, "a"), row(2, "b")}, 2, "2 servers: 1 a, 2 b"},
        {{row(1, "a"), row(2, "b")}, 0, "2 servers: and 2 more"},
        {{row(80, "a")}, 0, "1 server: and 1 more"},
        {{row(5, "x"), row(5, "y")}, 12, "2 servers: 5 x, 5 y"},
        {{row(5, "y"), row(1, "z"), row(5, "x")}, 12, "3 servers: 1 z, 5 y, 5 x"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(c.rows, c.limit), c.expected);
}

}  // namespace
}  // namespace lanternfig
