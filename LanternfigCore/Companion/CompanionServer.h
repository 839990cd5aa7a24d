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
#include "Companion/UnixSocket.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

// The Companion's end of the socket. One thread accepts connections, checks
// each caller, and reads every admitted caller's request side by side within
// `requestTimeout`, at most `maxHeldPerCaller` of them per process; only a
// whole request takes one of the work slots, so
// callers that say nothing hold no slot. The caller is checked again once its
// request is in, and must still be the same process.
class CompanionServer {
public:
    // Seconds a whole request waits for a free slot before it is told the
    // Companion is busy, and the deadline of every reply.
    static constexpr double slotWait = 0.5;
    static constexpr double replyTimeout = 2.0;
    static constexpr int backlog = 16;
    // Admitted connections held at once, being read or waiting for a slot;
    // beyond that a caller is told the Companion is busy.
    static constexpr int maxHeld = 64;
    // How many of those one process may hold, so that one caller cannot
    // keep every other waiting; as many as it could have in service at once.
    static constexpr int maxHeldPerCaller = 8;
    // How long accepting rests when the process is out of descriptors.
    static constexpr double acceptPause = 0.1;
    // How long the loop rests after a wait that failed (out of memory)
    // before it waits again, rather than spinning; a stop still ends it.
    static constexpr double failedWaitPause = 0.01;
    // How long stop() waits for requests in service before it leaves them
    // behind, so that quitting never waits on a stop that hangs.
    static constexpr double stopGrace = 2.0;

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
    // Stops accepting at once, hangs up on requests still coming in and
    // removes the socket file; requests read whole are served and answered
    // for up to `stopGrace` seconds. Returns how many were still in service
    // then: their threads are left running on their own (detached), and may
    // still call the handler's callbacks until the process ends, so an owner
    // told of any should end the process rather than free what they use.
    // Safe to call more than once.
    int stop();

    // Told "allowed: …" or "denied: …" once for every connection, when its
    // verdict is settled (at accept for a refused caller, else once its
    // request is in or could not be read), on the accepting thread.
    void setOnEvent(std::function<void(const std::string&)> onEvent);

private:
    struct Reading;
    struct Ready {
        UniqueFd fd;
        CompanionRequest request;
        UnixSocket::Deadline slotDeadline;
        pid_t caller = 0;
    };

    void acceptLoop();
    void acceptPending(std::vector<Reading>& reading, UnixSocket::Deadline& pausedUntil);
    // Whether a newly admitted caller must be told the Companion is busy.
    bool mustWait(const std::vector<Reading>& reading, pid_t caller);
    // True when the connection is done with, answered or handed to a worker.
    bool readMore(Reading& connection);
    void finishReading(Reading& connection, bool complete);
    void answerLateForSlot();
    void report(const std::string& event);

    // What the workers share: it outlives the server while a worker left
    // behind by stop() still runs.
    struct Work;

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

    const std::shared_ptr<Work> work_;

    std::mutex eventLock_;
    std::function<void(const std::string&)> onEvent_;
};

}  // namespace lanternfig
