#include "Monitoring/ServerSort.h"

#include "Support/RawValueTable.h"

namespace lanternfig {

namespace {

constexpr RawValueTable<ServerSort, 6> rawValues{{{
    {ServerSort::port, "port"},
    {ServerSort::provider, "provider"},
    {ServerSort::process, "process"},
    {ServerSort::project, "project"},
    {ServerSort::recentlyStarted, "recentlyStarted"},
    {ServerSort::recentlyObserved, "recentlyObserved"},
}}};

}  // namespace

std::string_view rawValue(ServerSort sort) { return rawValues.raw(sort); }
std::optional<ServerSort> serverSortFromRaw(std::string_view text) { return rawValues.parse(text); }

}  // namespace lanternfig
