#include "Identification/ServerEnricher.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "Discovery/ServerURL.h"
#include "Identification/ProbePolicy.h"

namespace lanternfig {
namespace {

// What one batch's probe threads hand back. Shared with the threads, so a
// thread that finishes after everyone stopped caring touches nothing freed.
struct BatchResults {
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t remaining = 0;
    std::vector<std::pair<std::string, ProbeOutcome>> finished;  // in completion order
};

ProbeOutcome probeSafely(const HTTPProbing& prober, std::uint16_t port, const std::vector<std::string>& hosts) {
    try {
        return prober.probe(port, hosts);
    } catch (...) {
        return ProbeOutcome::unreachable();  // probing never fails; a prober that throws reached nothing
    }
}

}  // namespace

ServerEnricher::ServerEnricher(std::shared_ptr<const HTTPProbing> prober, RuleSet rules, double revalidateAfter,
                               int maxConcurrent)
    : prober_(std::move(prober)), rules_(std::move(rules)), revalidateAfter_(revalidateAfter),
      maxConcurrent_(std::max(maxConcurrent, 1)) {}

std::vector<Server> ServerEnricher::enrich(std::vector<Server> servers, Timestamp now) {
    const std::vector<Job> chosen = chooseAndForget(servers, now);
    for (std::size_t first = 0; first < chosen.size(); first += maxConcurrent_) {
        const auto last = std::min(chosen.size(), first + static_cast<std::size_t>(maxConcurrent_));
        probeBatch(std::vector<Job>(chosen.begin() + first, chosen.begin() + last), now);
    }

    std::vector<std::shared_ptr<const Entry>> entries;
    entries.reserve(servers.size());
    {
        std::lock_guard lock(mutex_);
        for (const Server& server : servers) {
            auto found = cache_.find(server.id);
            entries.push_back(found == cache_.end() ? nullptr : found->second);
        }
    }
    for (std::size_t i = 0; i < servers.size(); ++i) complete(servers[i], entries[i].get());
    return servers;
}

std::vector<ServerEnricher::Job> ServerEnricher::chooseAndForget(const std::vector<Server>& servers, Timestamp now) {
    std::unordered_set<std::string> listed;
    for (const Server& server : servers) listed.insert(server.id);

    std::lock_guard lock(mutex_);
    std::erase_if(cache_, [&](const auto& entry) { return !listed.contains(entry.first); });
    std::vector<Job> chosen;
    for (const Server& server : servers) {
        if (!ProbePolicy::shouldProbe(server)) continue;
        auto cached = cache_.find(server.id);
        // A clock set back keeps an entry fresh until now reaches its time plus the age.
        if (cached != cache_.end() && now - cached->second->at < revalidateAfter_) continue;
        chosen.push_back(Job{server.id, server.endpoint.port, ProbePolicy::hosts(server.endpoint)});
    }
    return chosen;
}

void ServerEnricher::probeBatch(const std::vector<Job>& batch, Timestamp now) {
    auto results = std::make_shared<BatchResults>();
    results->remaining = batch.size();
    for (const Job& job : batch) {
        auto work = [results, prober = prober_, job] {
            ProbeOutcome outcome = probeSafely(*prober, job.port, job.hosts);
            std::lock_guard lock(results->mutex);
            results->finished.emplace_back(job.id, std::move(outcome));
            if (--results->remaining == 0) results->allDone.notify_all();
        };
        try {
            std::thread(work).detach();
        } catch (const std::system_error&) {
            work();  // no thread to be had: probe here rather than not at all
        }
    }
    std::vector<std::pair<std::string, ProbeOutcome>> finished;
    {
        std::unique_lock lock(results->mutex);
        results->allDone.wait(lock, [&] { return results->remaining == 0; });
        finished = std::move(results->finished);
    }
    std::unordered_map<std::string, ProbeOutcome> byID;
    for (auto& [id, outcome] : finished) byID.insert_or_assign(id, std::move(outcome));
    std::lock_guard lock(mutex_);
    for (auto& [id, outcome] : byID) cache_.insert_or_assign(id, std::make_shared<const Entry>(Entry{std::move(outcome), now}));
}

void ServerEnricher::complete(Server& server, const Entry* entry) const {
    const ProbeResult* answer = nullptr;
    if (entry) {
        switch (entry->outcome.kind()) {
            case ProbeOutcome::Kind::http:
                answer = entry->outcome.result();
                server.endpoint.scheme = answer->scheme;
                server.homepage = ServerURL::url(server.endpoint);
                server.pageTitle = answer->metadata.title;
                break;
            case ProbeOutcome::Kind::notHTTP: server.endpoint.scheme = Scheme::tcp; break;
            case ProbeOutcome::Kind::unreachable: break;
        }
    }
    IdentificationInput input{server.process, server.endpoint.port, std::nullopt};
    if (answer) input.probe = *answer;
    server.provider = rules_.identify(input);
}

}  // namespace lanternfig
