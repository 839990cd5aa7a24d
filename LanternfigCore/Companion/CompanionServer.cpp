/*
 * Serves the Companion's socket with one accept thread and a fixed set of workers. The accept
 * thread polls the listener, a wake-up eventfd and the connections whose request is still
 * arriving. It verifies a caller on accepting it and again once the request is whole, answers
 * refusals itself, and queues the rest for a worker, which runs the handler and writes the answer.
 * Queue, flags and worker count live in Work, under its lock. stop ends the accept thread before
 * it drains the workers, since that thread alone fills the queue.
 */
#include "Companion/CompanionServer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Companion/CompanionFraming.h"
#include "Companion/UnixSocket.h"

namespace lanternfig {

namespace {

using ErrorCode = CompanionResponse::ErrorCode;

// A reply that cannot be encoded or written in time is dropped: the caller
// then sees the connection close.
void reply(int fd, const CompanionResponse& response) {
    try {
        // The deadline bounds how long a caller that does not read its answer can hold up the
        // sending thread, which may be the accept thread.
        UnixSocket::writeAll(fd, CompanionFraming::encode(response),
                             UnixSocket::deadlineAfter(CompanionServer::replyTimeout));
    } catch (const std::exception&) {
    }
}

// The id is empty because only the header has been read at this point.
CompanionResponse tooLargeAnswer(std::size_t length) {
    return CompanionResponse::failure(ErrorCode::tooLarge,
                                      "Request of " + std::to_string(length) + " bytes exceeds the " +
                                          std::to_string(CompanionProtocol::maxMessageBytes) + "-byte limit",
                                      "");
}

CompanionResponse unreadableAnswer() {
    return CompanionResponse::failure(ErrorCode::badRequest, "Could not read a valid request", "");
}

// Used both when too many callers are held and when a queued request has waited too long for a
// worker.
CompanionResponse busyAnswer() { return CompanionResponse::failure(ErrorCode::internalError, "Companion is busy", ""); }

// Without a deadline, -1 lets poll sleep until something happens. Rounding up matters: 0.4 ms left
// becomes 1, where 0 would make the loop spin until the deadline. A deadline already past gives 0,
// and one more than a minute away gives 60000, after which the loop works it out again.
int pollMilliseconds(std::optional<UnixSocket::Deadline> until) {
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - UnixSocket::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void earliest(std::optional<UnixSocket::Deadline>& current, UnixSocket::Deadline candidate) {
    if (!current || candidate < *current) current = candidate;
}

}  // namespace

// What the workers share with the server. Each worker holds its own shared_ptr to it, so one that
// stop() had to detach can still use the lock, the queue and the handler after the server is gone.
struct CompanionServer::Work {
    explicit Work(std::shared_ptr<CompanionHandling> handler) : handler(std::move(handler)) {}

    const std::shared_ptr<CompanionHandling> handler;
    std::mutex lock;
    bool running = false;
    bool draining = false;   // workers finish the queue, then end
    std::deque<Ready> queue;  // whole requests waiting for a slot
    std::condition_variable queued;
    int working = 0;         // workers that have not ended
    std::condition_variable ended;

    static void loop(const std::shared_ptr<Work>& work);
    void serve(Ready& ready);
};

// An admitted connection whose request is still coming in.
struct CompanionServer::Reading {
    UniqueFd fd;
    // The verdict from accepting: verifyAgain compares against it, and its pid counts towards the
    // caller's share of places.
    PeerVerdict admitted;
    UnixSocket::Deadline deadline;
    std::vector<std::uint8_t> bytes;  // the header, then the body
    // The total size bytes must reach next. It starts as the header alone and grows once by the
    // body's length: a 200-byte body makes it headerBytes + 200.
    std::size_t wanted = CompanionFraming::headerBytes;
    bool headerRead = false;
};

// At least one worker is kept, as with none nothing would ever be taken from the queue.
CompanionServer::CompanionServer(std::string path, std::shared_ptr<const PeerVerifier> verifier,
                                 std::shared_ptr<CompanionHandling> handler, int maxConcurrent,
                                 double requestTimeout)
    : path_(std::move(path)), verifier_(std::move(verifier)), handler_(std::move(handler)),
      maxConcurrent_(std::max(1, maxConcurrent)), requestTimeout_(requestTimeout),
      work_(std::make_shared<Work>(handler_)) {}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined or
// detached first. After an earlier stop() this does nothing.
CompanionServer::~CompanionServer() { stop(); }

bool CompanionServer::isRunning() const {
    std::lock_guard guard(work_->lock);
    return work_->running;
}

void CompanionServer::setOnEvent(std::function<void(const std::string&)> onEvent) {
    std::lock_guard guard(eventLock_);
    onEvent_ = std::move(onEvent);
}

// The callback is copied under the lock and called outside it, so it may call setOnEvent itself
// without a deadlock. It runs on the accept thread, and a slow one delays all connections being
// read.
void CompanionServer::report(const std::string& event) {
    std::function<void(const std::string&)> onEvent;
    {
        std::lock_guard guard(eventLock_);
        onEvent = onEvent_;
    }
    if (onEvent) onEvent(event);
}

void CompanionServer::start() {
    std::lock_guard lifecycle(lifecycle_);
    // A joinable accept thread is the mark of a started server: start sets it last and stop clears
    // it by joining, so a second start does nothing.
    if (acceptThread_.joinable()) return;

    UniqueFd listener = UnixSocket::listen(path_, backlog);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        // Saved before unlink, which may change errno.
        int error = errno;
        ::unlink(path_.c_str());
        throw UnixSocket::SocketError::system(error, "eventfd");
    }
    listener_ = std::move(listener);
    wake_ = std::move(wake);
    {
        std::lock_guard guard(work_->lock);
        work_->running = true;
        work_->draining = false;
        // Set before any worker exists, because each one takes itself off this count when it ends.
        work_->working = maxConcurrent_;
    }
    // The lambda captures the shared Work and not this, which is what allows a worker to outlive
    // the server.
    for (int i = 0; i < maxConcurrent_; ++i) workers_.emplace_back([work = work_] { Work::loop(work); });
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

int CompanionServer::stop() {
    std::lock_guard lifecycle(lifecycle_);
    if (!acceptThread_.joinable()) return 0;
    {
        std::lock_guard guard(work_->lock);
        work_->running = false;
    }
    // The accept thread sleeps in poll on the wake-up too: it ends at once,
    // and nothing is closed until it has gone.
    std::uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable: the accept thread finds it at its next poll
    // even if it is busy with a connection now.
    [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
    acceptThread_.join();
    listener_.reset();
    wake_.reset();
    ::unlink(path_.c_str());

    int stuck = 0;
    {
        std::unique_lock guard(work_->lock);
        // The accept thread is gone, so the queue can only shrink from here; workers still serve
        // what it holds before they end.
        work_->draining = true;
        work_->queued.notify_all();
        // The wait releases the lock, which the workers need to finish and count themselves off.
        work_->ended.wait_for(guard, std::chrono::duration<double>(stopGrace), [&] { return work_->working == 0; });
        stuck = work_->working;
    }
    for (auto& worker : workers_) {
        // The count tells how many workers are stuck but not which, and joining a stuck one could
        // block without limit. So a single stuck worker means that all are detached.
        if (stuck == 0) {
            worker.join();
        } else {
            worker.detach();  // a finished one goes too; it has nothing left to do
        }
    }
    workers_.clear();
    return stuck;
}

void CompanionServer::acceptLoop() {
    std::vector<Reading> reading;
    UnixSocket::Deadline pausedUntil{};
    std::vector<pollfd> entries;
    for (;;) {
        const auto now = UnixSocket::Clock::now();
        const bool accepting = now >= pausedUntil;
        std::optional<UnixSocket::Deadline> wakeAt;
        if (!accepting) earliest(wakeAt, pausedUntil);
        for (const auto& connection : reading) earliest(wakeAt, connection.deadline);
        {
            std::lock_guard guard(work_->lock);
            // The front is enough: every entry gets the same slotWait when queued, so deadlines
            // rise along the queue. This thread alone adds entries, so no earlier deadline can
            // turn up while it sleeps.
            if (!work_->queue.empty()) earliest(wakeAt, work_->queue.front().slotDeadline);
        }

        // Entry 0 is the wake-up, entry 1 the listener, and connection i has entry i + 2. While
        // accepting is paused the listener's place holds -1, which poll ignores, so the indexes do
        // not shift.
        entries.assign({{wake_.get(), POLLIN, 0}, {accepting ? listener_.get() : -1, POLLIN, 0}});
        for (const auto& connection : reading) entries.push_back({connection.fd.get(), POLLIN, 0});
        // An interrupted poll carries on, so deadlines are still checked. After any other failure
        // the thread waits on the wake-up alone for a short pause, which avoids spinning and still
        // lets stop() end it.
        if (::poll(entries.data(), entries.size(), pollMilliseconds(wakeAt)) < 0 && errno != EINTR) {
            pollfd wake{wake_.get(), POLLIN, 0};
            if (::poll(&wake, 1, static_cast<int>(failedWaitPause * 1000)) > 0) return;
            continue;
        }
        // Connections still being read are dropped without an answer; requests already queued are
        // left to the workers.
        if (entries[0].revents != 0) return;

        // Connections first, then newcomers, so the vector's order still
        // matches the poll entries while it is walked.
        const auto later = UnixSocket::Clock::now();
        // Closes gaps in place, keeping the order: if the first of three connections is done, the
        // second moves to 0, the third to 1, and kept ends at 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < reading.size(); ++i) {
            bool done = false;
            // Any event counts, not just POLLIN, so that a hang-up or error reaches recv and is
            // noticed there.
            if (entries[i + 2].revents != 0) done = readMore(reading[i]);
            // Checked even when bytes have just come in: the deadline is fixed on accepting, so
            // sending one byte at a time does not extend it.
            if (!done && later >= reading[i].deadline) {
                finishReading(reading[i], false);
                done = true;
            }
            if (!done) {
                if (kept != i) reading[kept] = std::move(reading[i]);
                ++kept;
            }
        }
        reading.resize(kept);
        // Done before newcomers are taken, so that the places freed here already count in
        // mustWait.
        answerLateForSlot();
        if (entries[1].revents & POLLIN) acceptPending(reading, pausedUntil);
    }
}

void CompanionServer::acceptPending(std::vector<Reading>& reading, UnixSocket::Deadline& pausedUntil) {
    // A bounded batch per pass, so callers already being read are not starved.
    for (int batch = 0; batch < maxHeld; ++batch) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // A caller that gave up before being accepted is no reason to stop; the next one is
            // tried.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory, the caller stays queued and the
            // listener readable: rest rather than spin.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                pausedUntil = UnixSocket::deadlineAfter(acceptPause);
            }
            return;
        }
        // Checked at once, so a program cannot connect and then turn into an
        // allowed one before it is looked at; its request is never read.
        PeerVerdict verdict = verifier_->verify(connection.get());
        if (verdict.kind == PeerVerdict::Kind::denied) {
            report("denied: " + verdict.text);
            reply(connection.get(),
                  CompanionResponse::failure(ErrorCode::unauthorized, "Not allowed: " + verdict.text, ""));
            continue;
        }
        // Comes after the verification because the limit per caller needs the pid it found.
        if (mustWait(reading, verdict.pid)) {
            reply(connection.get(), busyAnswer());
            continue;
        }
        // The poll entries of this pass do not cover the new connection; it is first read in the
        // next pass.
        reading.push_back(Reading{std::move(connection), std::move(verdict),
                                  UnixSocket::deadlineAfter(requestTimeout_), {}, CompanionFraming::headerBytes,
                                  false});
    }
}

// Counts connections being read and requests queued, but not those a worker has already taken. A
// process with two of the first and three of the second holds five places.
bool CompanionServer::mustWait(const std::vector<Reading>& reading, pid_t caller) {
    std::lock_guard guard(work_->lock);
    const auto& queue = work_->queue;
    if (reading.size() + queue.size() >= static_cast<std::size_t>(maxHeld)) return true;
    // A verifier that cannot tell processes apart (pid 0) leaves only the
    // overall bound.
    if (caller <= 0) return false;
    auto byCaller = [&](const auto& held) { return held.caller == caller; };
    auto ofCaller = std::count_if(reading.begin(), reading.end(),
                                  [&](const Reading& held) { return held.admitted.pid == caller; }) +
                    std::count_if(queue.begin(), queue.end(), byCaller);
    return ofCaller >= maxHeldPerCaller;
}

// Makes one recv and returns true when the connection has been answered or queued and must be
// dropped from the list. bytes has to be shorter than wanted on entry: a recv of zero bytes
// returns 0, which would look like a closed connection.
bool CompanionServer::readMore(Reading& connection) {
    std::size_t have = connection.bytes.size();
    // The buffer is stretched for recv and cut back on every path, since its size is the count of
    // bytes received. Asking for no more than wanted makes the first stage stop exactly at the end
    // of the header.
    connection.bytes.resize(connection.wanted);
    ssize_t n = ::recv(connection.fd.get(), connection.bytes.data() + have, connection.wanted - have, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        connection.bytes.resize(have);
        return false;
    }
    // Zero means that the caller closed its sending side before the request was whole.
    if (n <= 0) {
        connection.bytes.resize(have);
        finishReading(connection, false);
        return true;
    }
    connection.bytes.resize(have + static_cast<std::size_t>(n));
    if (connection.bytes.size() < connection.wanted) return false;
    if (!connection.headerRead) {
        connection.headerRead = true;
        try {
            // The length is checked before the buffer grows, so an oversized request is refused
            // without making room for its body.
            connection.wanted += CompanionFraming::length(connection.bytes);
        } catch (const CompanionFraming::FramingError& error) {
            report("allowed: " + connection.admitted.text);
            reply(connection.fd.get(), tooLargeAnswer(error.length()));
            return true;
        }
        // The body is awaited in later passes. An empty one leaves wanted unchanged and goes
        // straight on to be decoded.
        if (connection.bytes.size() < connection.wanted) return false;
    }
    finishReading(connection, true);
    return true;
}

// Ends the reading in one of two ways: an answer sent from here, or the request handed to the
// queue. complete is false when the deadline passed or the connection failed or closed early. The
// caller must drop the connection afterwards, as its descriptor may have been moved away.
void CompanionServer::finishReading(Reading& connection, bool complete) {
    if (!complete) {
        report("allowed: " + connection.admitted.text);
        reply(connection.fd.get(), unreadableAnswer());
        return;
    }
    // The request is in: the same process must still be an allowed one.
    PeerVerdict verdict = verifier_->verifyAgain(connection.fd.get(), connection.admitted);
    if (verdict.kind == PeerVerdict::Kind::denied) {
        report("denied: " + verdict.text);
        reply(connection.fd.get(),
              CompanionResponse::failure(ErrorCode::unauthorized, "Not allowed: " + verdict.text, ""));
        return;
    }
    report("allowed: " + verdict.text);

    std::optional<CompanionRequest> request;
    try {
        request = CompanionFraming::decodeRequest(
            std::span<const std::uint8_t>(connection.bytes).subspan(CompanionFraming::headerBytes));
    } catch (const CompanionFraming::FramingError&) {
    }
    if (!request) {
        reply(connection.fd.get(), unreadableAnswer());
        return;
    }
    if (request->id.size() > CompanionProtocol::maxRequestIDBytes) {
        // Every answer repeats the id; one this long could not be sent back.
        reply(connection.fd.get(),
              CompanionResponse::failure(ErrorCode::tooLarge,
                                         "Request id of " + std::to_string(request->id.size()) +
                                             " bytes exceeds the " +
                                             std::to_string(CompanionProtocol::maxRequestIDBytes) + "-byte limit",
                                         ""));
        return;
    }
    // Checked after the id's length, so this refusal can repeat the id.
    if (request->version != CompanionProtocol::version) {
        reply(connection.fd.get(),
              CompanionResponse::failure(ErrorCode::unsupportedVersion,
                                         "Protocol version " + std::to_string(request->version) +
                                             " is not supported (this is " +
                                             std::to_string(CompanionProtocol::version) + ")",
                                         request->id));
        return;
    }
    {
        std::lock_guard guard(work_->lock);
        // The descriptor moves into the queue, so from here a worker or answerLateForSlot closes
        // it. The wait for a slot gets a deadline of its own, whatever time the reading took.
        work_->queue.push_back(Ready{std::move(connection.fd), std::move(*request),
                                     UnixSocket::deadlineAfter(slotWait), connection.admitted.pid});
    }
    work_->queued.notify_one();
}

// Expired entries are taken out under the lock but answered after it is released, because a reply
// may last until its timeout and the workers need the lock meanwhile.
void CompanionServer::answerLateForSlot() {
    std::vector<UniqueFd> late;
    {
        std::lock_guard guard(work_->lock);
        auto& queue = work_->queue;
        const auto now = UnixSocket::Clock::now();
        while (!queue.empty() && queue.front().slotDeadline <= now) {
            late.push_back(std::move(queue.front().fd));
            queue.pop_front();
        }
    }
    for (auto& fd : late) reply(fd.get(), busyAnswer());
}

void CompanionServer::Work::loop(const std::shared_ptr<Work>& work) {
    std::unique_lock guard(work->lock);
    for (;;) {
        // The condition is tested before sleeping too, so a request queued while all workers were
        // busy is not missed.
        work->queued.wait(guard, [&] { return !work->queue.empty() || work->draining; });
        // An empty queue here means draining; while requests remain, a draining worker goes on
        // serving them.
        if (work->queue.empty()) break;
        Ready ready = std::move(work->queue.front());
        work->queue.pop_front();
        // The lock is released while the handler runs, or the workers could only serve one request
        // at a time.
        guard.unlock();
        work->serve(ready);
        // Closed before the lock is taken again, so the caller does not wait on other threads to
        // see the end of the answer.
        ready.fd.reset();
        guard.lock();
    }
    // Changed under the lock, so stop() cannot miss the last worker between testing the count and
    // going to sleep.
    --work->working;
    work->ended.notify_all();
}

// An exception leaving a thread would end the whole process, so one from the handler is caught and
// the caller gets internalError with its own id.
void CompanionServer::Work::serve(Ready& ready) {
    std::optional<CompanionResponse> response;
    try {
        response = handler->handle(ready.request);
    } catch (...) {
    }
    reply(ready.fd.get(), response ? *response
                                   : CompanionResponse::failure(ErrorCode::internalError, "No response",
                                                                ready.request.id));
}

}  // namespace lanternfig
