#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Companion/CompanionHandling.h"
#include "Companion/CompanionProtocol.h"
#include "Companion/PeerVerifier.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

// The Companion's end of the socket. One thread accepts; a fixed set of work
// slots serves connections, each of which first passes the caller check, then
// has its one request read within `requestTimeout` and answered.
class CompanionServer {
public:
    // Seconds a new connection waits for a free slot before it is told the
    // Companion is busy, and the deadline of every reply.
    static constexpr double slotWait = 0.5;
    static constexpr double replyTimeout = 2.0;
    static constexpr int backlog = 16;

    // The Companion's work slots: stops are rare, status questions short.
    static constexpr int defaultMaxConcurrent = 8;

    // `maxConcurrent` below 1 counts as 1.
    CompanionServer(std::string path, std::shared_ptr<const PeerVerifier> verifier,
                    std::shared_ptr<CompanionHandling> handler, int maxConcurrent = defaultMaxConcurrent,
                    double requestTimeout = CompanionProtocol::requestTimeout);
    // Stops the server first, so no thread outlives it.
    ~CompanionServer();

    CompanionServer(const CompanionServer&) = delete;
    CompanionServer& operator=(const CompanionServer&) = delete;

    const std::string& path() const { return path_; }
    int maxConcurrent() const { return maxConcurrent_; }
    bool isRunning() const;

    // Listens and starts serving; throws UnixSocket::SocketError (alreadyRunning
    // when another Companion serves the path). Does nothing while running.
    void start();
    // Stops accepting at once, lets the connections in service finish and be
    // answered, then removes the socket file. Safe to call more than once.
    void stop();

    // Told "allowed: …" or "denied: …" for every connection, on a work thread.
    void setOnEvent(std::function<void(const std::string&)> onEvent);

private:
    void acceptLoop();
    void workLoop();
    void serve(int fd);
    void answerBusy(int fd);

    const std::string path_;
    const std::shared_ptr<const PeerVerifier> verifier_;
    const std::shared_ptr<CompanionHandling> handler_;
    const int maxConcurrent_;
    const double requestTimeout_;

    std::mutex lifecycle_;  // serialises start() and stop()
    UniqueFd listener_;
    UniqueFd wake_;   // readable once stop() has begun
    std::thread acceptThread_;
    std::vector<std::thread> workers_;

    mutable std::mutex lock_;
    bool running_ = false;
    bool draining_ = false;  // workers finish the queue, then end
    int busy_ = 0;           // slots taken: queued or in service
    std::deque<UniqueFd> queue_;
    std::condition_variable slotFreed_;
    std::condition_variable workQueued_;

    std::mutex eventLock_;
    std::function<void(const std::string&)> onEvent_;
};

}  // namespace lanternfig
