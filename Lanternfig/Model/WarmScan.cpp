/*
 * Keeps one list and the time it was taken behind a mutex, and hands readers a copy, so nothing
 * they hold changes when the next pass is published.
 */
#include "Model/WarmScan.h"

#include <algorithm>

namespace lanternfig {

void WarmScan::publish(std::vector<Server> servers) {
    const auto now = clock_();
    std::lock_guard guard(lock_);
    servers_ = std::move(servers);
    taken_ = now;
}

void WarmScan::forget() {
    std::lock_guard guard(lock_);
    servers_.reset();
}

void WarmScan::leaveOut(const std::string& serverID) {
    std::lock_guard guard(lock_);
    if (servers_) std::erase_if(*servers_, [&](const Server& server) { return server.id == serverID; });
}

std::optional<std::vector<Server>> WarmScan::recent(std::optional<std::int64_t> port) const {
    const auto now = clock_();
    std::lock_guard guard(lock_);
    // A list exactly 5 s old still answers. An empty list is an answer too, distinct from nullopt.
    if (!servers_ || now - taken_ > maxAge) return std::nullopt;
    std::vector<Server> servers = *servers_;
    if (port) std::erase_if(servers, [&](const Server& server) { return server.endpoint.port != *port; });
    return servers;
}

}  // namespace lanternfig
