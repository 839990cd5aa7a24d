/*
 * Maps each list order to its raw text and back through a single table.
 */
#include "Monitoring/ServerSort.h"

#include "Support/RawValueTable.h"

namespace lanternfig {

namespace {

// An order added to the enum needs a row and a higher count here, as well as an entry in
// allServerSorts.
constexpr RawValueTable<ServerSort, 6> serverSortValues{{{
    {ServerSort::port, "port"},
    {ServerSort::provider, "provider"},
    {ServerSort::process, "process"},
    {ServerSort::project, "project"},
    {ServerSort::recentlyStarted, "recentlyStarted"},
    {ServerSort::recentlyObserved, "recentlyObserved"},
}}};

}  // namespace

std::string_view rawValue(ServerSort sort) { return serverSortValues.raw(sort); }
std::optional<ServerSort> serverSortFromRaw(std::string_view text) { return serverSortValues.parse(text); }

}  // namespace lanternfig
