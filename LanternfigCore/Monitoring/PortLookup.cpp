/*
 * Looks up a port among the rows and words the outcome as a sentence. find gives one of four
 * result types, each carrying what its sentence needs, and describe has a branch for each; summary
 * works straight from the rows.
 */
#include "Monitoring/PortLookup.h"

#include <algorithm>

namespace lanternfig::PortLookup {

namespace {

// Merges the lambdas into one callable, so std::visit picks the branch by the result's type; a
// result type without a branch does not compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

Result find(std::int64_t port, const std::vector<WidgetServer>& rows) {
    if (port < 1 || port > 65535) return Invalid{std::to_string(port) + " isn't a valid port number."};
    const WidgetServer* first = nullptr;
    std::int64_t count = 0;
    for (const auto& row : rows) {
        if (row.port != port) continue;
        // Keeps the first match but goes on counting, since a second one turns the answer from
        // Found into Ambiguous.
        if (count++ == 0) first = &row;
    }
    if (count == 0) return NotRunning{port};
    if (count == 1) return Found{*first};
    return Ambiguous{port, count};
}

std::string describe(const Result& result) {
    return std::visit(
        Overloaded{
            [](const Found& r) { return r.row.title + " is running on port " + std::to_string(r.row.port) + "."; },
            [](const NotRunning& r) { return "Nothing is listening on port " + std::to_string(r.port) + "."; },
            [](const Ambiguous& r) {
                return std::to_string(r.count) + " programs are listening on port " + std::to_string(r.port) +
                       ". Open Lanternfig to choose.";
            },
            [](const Invalid& r) { return r.message; },
        },
        result);
}

std::string summary(const std::vector<WidgetServer>& rows, std::size_t limit) {
    if (rows.empty()) return "Nothing is running.";
    // Sorting pointers spares copying rows and leaves the caller's order alone; rows on the same
    // port stay in the order given.
    std::vector<const WidgetServer*> sorted;
    sorted.reserve(rows.size());
    for (const auto& row : rows) sorted.push_back(&row);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WidgetServer* a, const WidgetServer* b) { return a->port < b->port; });

    std::string text = rows.size() == 1 ? "1 server: " : std::to_string(rows.size()) + " servers: ";
    std::size_t shown = std::min(limit, sorted.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(sorted[i]->port) + " " + sorted[i]->title;
    }
    // Five rows with a limit of 2 end in ", and 3 more"; with a limit of 0 the text is "5 servers:
    // and 5 more", without a leading comma.
    if (sorted.size() > shown) {
        if (shown > 0) text += ", ";
        text += "and " + std::to_string(sorted.size() - shown) + " more";
    }
    return text;
}

}  // namespace lanternfig::PortLookup
