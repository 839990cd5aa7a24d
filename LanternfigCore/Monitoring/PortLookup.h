#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Widget/WidgetData.h"

// What runs on a given port, and a list of servers in one sentence; answers
// the command line's and the desktop's port questions.
namespace lanternfig::PortLookup {

struct Found {
    WidgetServer row;
    bool operator==(const Found&) const = default;
};
struct NotRunning {
    std::int64_t port = 0;
    bool operator==(const NotRunning&) const = default;
};
// Two processes listening on one port number give two rows.
struct Ambiguous {
    std::int64_t port = 0;
    std::int64_t count = 0;
    bool operator==(const Ambiguous&) const = default;
};
struct Invalid {
    std::string message;
    bool operator==(const Invalid&) const = default;
};

using Result = std::variant<Found, NotRunning, Ambiguous, Invalid>;

// The one row on `port`, or why there is none.
Result find(std::int64_t port, const std::vector<WidgetServer>& rows);

// One English sentence for a result, e.g. "Vite is running on port 443.".
std::string describe(const Result& result);

// "2 servers: 80 a, 900 b", by port, at most `limit` rows and then
// "and K more"; "Nothing is running." for no rows.
std::string summary(const std::vector<WidgetServer>& rows, std::size_t limit);

}  // namespace lanternfig::PortLookup
