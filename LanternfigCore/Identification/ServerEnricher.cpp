#include "Identification/ServerEnricher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Discovery/ServerURL.h"
#include "Identification/ProbeOrder.h"
#include "Identification/ProbePolicy.h"

namespace lanternfig {

namespace {

ProbeOutcome probeSafely(const HTTPProbing& prober, std::uint16_t port, const std::vector<std::string>& hosts) {
    try {
        return prober.probe(port, hosts);
    } catch (...) {
        return ProbeOutcome::unreachable();  // probing never fails; a prober that throws reached nothing
    }
}

}  // namespace

// Everything the probe threads touch. They hold it by shared pointer, so a
// probe that finishes after the enricher is gone stores into nothing freed.
struct ServerEnricher::Window {
    struct Entry {
        ProbeOutcome outcome;
        Timestamp at;  // the `now` of the call that asked for the probe, not when the answer came
    };
    struct Job {
        std::string id;
        std::uint16_t port;
        std::vector<std::string> hosts;
        Timestamp at;
    };

    Window(std::shared_ptr<const HTTPProbing> prober, int maxConcurrent)
        : prober(std::move(prober)), maxConcurrent(maxConcurrent) {}

    const std::shared_ptr<const HTTPProbing> prober;
    const int maxConcurrent;

    std::mutex mutex;
    std::condition_variable finished;  // a probe ended or a worker left
    // Entries are shared read-only, so a call copies pointers, not page bodies.
    std::unordered_map<std::string, std::shared_ptr<const Entry>> cache;
    std::deque<Job> waiting;
    std::unordered_set<std::string> pending;  // waiting or running
    std::unordered_set<std::string> listed;   // by the latest call: only their answers are kept
    int workers = 0;
    bool closed = false;

    // Runs the next waiting probe with the lock released; false when there is none.
    bool runNext(std::unique_lock<std::mutex>& lock) {
        if (closed || waiting.empty()) return false;
        Job job = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        ProbeOutcome outcome = probeSafely(*prober, job.port, job.hosts);
        lock.lock();
        pending.erase(job.id);
        if (listed.contains(job.id)) {
            cache.insert_or_assign(job.id, std::make_shared<const Entry>(Entry{std::move(outcome), job.at}));
        }
        finished.notify_all();
        return true;
    }

    static void work(const std::shared_ptr<Window>& window) {
        std::unique_lock lock(window->mutex);
        while (window->runNext(lock)) {
        }
        --window->workers;
        window->finished.notify_all();
    }

    // One more worker per waiting probe, up to the window's size. Called with
    // the lock held: every worker alive is running a probe or about to take
    // the next one.
    void startWorkers(const std::shared_ptr<Window>& self) {
        while (workers < maxConcurrent && static_cast<std::size_t>(workers) < pending.size() &&
               !waiting.empty()) {
            try {
                std::thread([self] { work(self); }).detach();
                ++workers;
            } catch (const std::system_error&) {
                return;  // no thread to be had now; the waiting call probes itself
            }
        }
    }
};

ServerEnricher::ServerEnricher(std::shared_ptr<const HTTPProbing> prober, RuleSet rules, double revalidateAfter,
                               int maxConcurrent)
    : rules_(std::move(rules)),
      revalidateAfter_(revalidateAfter),
      maxConcurrent_(std::max(maxConcurrent, 1)),
      window_(std::make_shared<Window>(std::move(prober), std::max(maxConcurrent, 1))) {}

ServerEnricher::~ServerEnricher() {
    std::lock_guard lock(window_->mutex);
    window_->closed = true;
    window_->waiting.clear();
    window_->pending.clear();
}

std::vector<Server> ServerEnricher::enrich(std::vector<Server> servers, Timestamp now) {
    return run(std::move(servers), now, std::nullopt).servers;
}

Enrichment ServerEnricher::enrich(std::vector<Server> servers, Timestamp now,
                                  std::chrono::steady_clock::duration deadline) {
    return run(std::move(servers), now, std::chrono::steady_clock::now() + deadline);
}

Enrichment ServerEnricher::run(std::vector<Server> servers, Timestamp now,
                               std::optional<std::chrono::steady_clock::time_point> until) {
    Window& window = *window_;
    std::vector<std::string> awaited;
    std::vector<std::shared_ptr<const Window::Entry>> entries;
    Enrichment result;
    {
        std::unique_lock lock(window.mutex);
        // Forget departed servers, their answers and the probes not yet started for them.
        window.listed.clear();
        for (const Server& server : servers) window.listed.insert(server.id);
        std::erase_if(window.cache, [&](const auto& item) { return !window.listed.contains(item.first); });
        for (auto job = window.waiting.begin(); job != window.waiting.end();) {
            if (window.listed.contains(job->id)) {
                ++job;
            } else {
                window.pending.erase(job->id);
                job = window.waiting.erase(job);
            }
        }

        for (std::size_t index : ProbeOrder::of(servers, rules_)) {
            const Server& server = servers[index];
            if (!ProbePolicy::shouldProbe(server)) continue;
            auto cached = window.cache.find(server.id);
            // A clock set back keeps an entry fresh until now reaches its time plus the age.
            if (cached != window.cache.end() && now - cached->second->at < revalidateAfter_) continue;
            awaited.push_back(server.id);
            // A probe already on its way answers for this call too.
            if (!window.pending.insert(server.id).second) continue;
            window.waiting.push_back(
                Window::Job{server.id, server.endpoint.port, ProbePolicy::hosts(server.endpoint), now});
        }
        window.startWorkers(window_);

        const auto answered = [&] {
            return std::none_of(awaited.begin(), awaited.end(),
                                [&](const std::string& id) { return window.pending.contains(id); });
        };
        while (!answered()) {
            if (until && std::chrono::steady_clock::now() >= *until) break;
            // Without a worker (none could be started), this thread probes.
            if (window.workers == 0 && !window.waiting.empty()) {
                ++window.workers;
                window.runNext(lock);
                --window.workers;
                continue;
            }
            if (until) {
                window.finished.wait_until(lock, *until);
            } else {
                window.finished.wait(lock);
            }
        }

        for (const auto& id : awaited) result.unfinished += window.pending.contains(id) ? 1 : 0;
        entries.reserve(servers.size());
        for (const Server& server : servers) {
            auto found = window.cache.find(server.id);
            entries.push_back(found == window.cache.end() ? nullptr : found->second);
        }
    }
    for (std::size_t i = 0; i < servers.size(); ++i) complete(servers[i], entries[i] ? &entries[i]->outcome : nullptr);
    result.servers = std::move(servers);
    return result;
}

void ServerEnricher::complete(Server& server, const ProbeOutcome* outcome) const {
    const ProbeResult* answer = nullptr;
    if (outcome) {
        switch (outcome->kind()) {
            case ProbeOutcome::Kind::http:
                answer = outcome->result();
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
