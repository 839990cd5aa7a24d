#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Identification/HTTPProbing.h"
#include "Identification/IdentificationRules.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// Completes scanned servers: probes the ones that may be probed and have no
// fresh answer, remembers each outcome per server id, turns an HTTP answer
// into the server's scheme, homepage and page title, and identifies every
// server. Safe to call from several threads; calls may overlap and share the
// one cache.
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

    // The same servers in the same order, with scheme, homepage, page title
    // and provider filled in. Probes run on worker threads in batches of at
    // most `maxConcurrent`; the call blocks until its batches are done, but
    // nothing else ever waits for a probe thread (quitting included). Never fails.
    std::vector<Server> enrich(std::vector<Server> servers, Timestamp now);

    int maxConcurrent() const { return maxConcurrent_; }

private:
    struct Entry {
        ProbeOutcome outcome;
        Timestamp at;  // the `now` of the call that probed, not when the answer came
    };
    struct Job {
        std::string id;
        std::uint16_t port;
        std::vector<std::string> hosts;
    };

    std::vector<Job> chooseAndForget(const std::vector<Server>& servers, Timestamp now);
    void probeBatch(const std::vector<Job>& batch, Timestamp now);
    void complete(Server& server, const Entry* entry) const;

    const std::shared_ptr<const HTTPProbing> prober_;
    const RuleSet rules_;
    const double revalidateAfter_;
    const int maxConcurrent_;

    std::mutex mutex_;
    // Entries are shared read-only, so a call copies pointers, not page bodies.
    std::unordered_map<std::string, std::shared_ptr<const Entry>> cache_;
};

}  // namespace lanternfig
