#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Identification/HTTPProbing.h"
#include "Identification/IdentificationRules.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// What one enrichment gives back.
struct Enrichment {
    std::vector<Server> servers;
    // Servers whose probe had not finished by the deadline: they are returned
    // as if never probed (or with their last cached answer), and their probe
    // goes on in the background for the next call.
    std::size_t unfinished = 0;
};

// Completes scanned servers: probes the ones that may be probed and have no
// fresh answer, remembers each outcome per server id, turns an HTTP answer
// into the server's scheme, homepage and page title, and identifies every
// server.
//
// Probes run on worker threads as a sliding window: at most `maxConcurrent`
// in flight across all calls, and a finished probe's slot goes to the next
// waiting server at once, so one slow port never holds up the others. A
// server whose probe is already waiting or running is not probed twice.
// Safe to call from several threads; calls may overlap and share the one
// cache. Nothing ever waits for a probe thread (quitting included).
class ServerEnricher {
public:
    // What the application and the command line use: an answer is trusted for
    // 30 s, and at most 6 probes run at once.
    static constexpr double defaultRevalidateAfter = 30;
    static constexpr int defaultMaxConcurrent = 6;

    // `maxConcurrent` below 1 counts as 1. The prober is shared with the probe
    // threads, which may outlive this object.
    ServerEnricher(std::shared_ptr<const HTTPProbing> prober, RuleSet rules,
                   double revalidateAfter = defaultRevalidateAfter, int maxConcurrent = defaultMaxConcurrent);
    // Probes still running end in the background; no waiting one starts.
    ~ServerEnricher();
    ServerEnricher(const ServerEnricher&) = delete;
    ServerEnricher& operator=(const ServerEnricher&) = delete;

    // The same servers in the same order, with scheme, homepage, page title
    // and provider filled in, once every probe this call needs has finished.
    // Never fails.
    std::vector<Server> enrich(std::vector<Server> servers, Timestamp now);

    // The same, but waits at most `deadline` for the probes: whatever has not
    // answered by then passes through unprobed and is counted in
    // `unfinished`; its probe keeps running and its answer is cached for the
    // next call.
    Enrichment enrich(std::vector<Server> servers, Timestamp now, std::chrono::steady_clock::duration deadline);

    int maxConcurrent() const { return maxConcurrent_; }

private:
    struct Window;  // the queue, the cache and the workers; shared with the workers

    Enrichment run(std::vector<Server> servers, Timestamp now,
                   std::optional<std::chrono::steady_clock::time_point> until);
    void complete(Server& server, const ProbeOutcome* outcome) const;

    const RuleSet rules_;
    const double revalidateAfter_;
    const int maxConcurrent_;
    const std::shared_ptr<Window> window_;
};

}  // namespace lanternfig
