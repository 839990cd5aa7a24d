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
        UnixSocket::writeAll(fd, CompanionFraming::encode(response),
                             UnixSocket::deadlineAfter(CompanionServer::replyTimeout));
    } catch (const std::exception&) {
    }
}

CompanionResponse tooLargeAnswer(std::size_t length) {
    return CompanionResponse::failure(ErrorCode::tooLarge,
                                      "Request of " + std::to_string(length) + " bytes exceeds the " +
                                          std::to_string(CompanionProtocol::maxMessageBytes) + "-byte limit",
                                      "");
}

CompanionResponse unreadableAnswer() {
    return CompanionResponse::failure(ErrorCode::badRequest, "Could not read a valid request", "");
}

CompanionResponse busyAnswer() { return CompanionResponse::failure(ErrorCode::internalError, "Companion is busy", ""); }

int pollMilliseconds(std::optional<UnixSocket::Deadline> until) {
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - UnixSocket::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void earliest(std::optional<UnixSocket::Deadline>& current, UnixSocket::Deadline candidate) {
    if (!current || candidate < *current) current = candidate;
}

}  // namespace

// An admitted connection whose request is still coming in.
struct CompanionServer::Reading {
    UniqueFd fd;
    PeerVerdict admitted;
    UnixSocket::Deadline deadline;
    std::vector<std::uint8_t> bytes;  // the header, then the body
    std::size_t wanted = CompanionFraming::headerBytes;
    bool headerRead = false;
};

CompanionServer::CompanionServer(std::string path, std::shared_ptr<const PeerVerifier> verifier,
                                 std::shared_ptr<CompanionHandling> handler, int maxConcurrent,
                                 double requestTimeout)
    : path_(std::move(path)), verifier_(std::move(verifier)), handler_(std::move(handler)),
      maxConcurrent_(std::max(1, maxConcurrent)), requestTimeout_(requestTimeout) {}

CompanionServer::~CompanionServer() { stop(); }

bool CompanionServer::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

void CompanionServer::setOnEvent(std::function<void(const std::string&)> onEvent) {
    std::lock_guard guard(eventLock_);
    onEvent_ = std::move(onEvent);
}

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
    if (acceptThread_.joinable()) return;

    UniqueFd listener = UnixSocket::listen(path_, backlog);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        int error = errno;
        ::unlink(path_.c_str());
        throw UnixSocket::SocketError::system(error, "eventfd");
    }
    listener_ = std::move(listener);
    wake_ = std::move(wake);
    {
        std::lock_guard guard(lock_);
        running_ = true;
        draining_ = false;
    }
    for (int i = 0; i < maxConcurrent_; ++i) workers_.emplace_back([this] { workLoop(); });
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void CompanionServer::stop() {
    std::lock_guard lifecycle(lifecycle_);
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        running_ = false;
    }
    // The accept thread sleeps in poll on the wake-up too: it ends at once,
    // and nothing is closed until it has gone.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
    acceptThread_.join();

    {
        std::lock_guard guard(lock_);
        draining_ = true;
    }
    workQueued_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();

    listener_.reset();
    wake_.reset();
    ::unlink(path_.c_str());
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
            std::lock_guard guard(lock_);
            if (!queue_.empty()) earliest(wakeAt, queue_.front().slotDeadline);
        }

        entries.assign({{wake_.get(), POLLIN, 0}, {accepting ? listener_.get() : -1, POLLIN, 0}});
        for (const auto& connection : reading) entries.push_back({connection.fd.get(), POLLIN, 0});
        if (::poll(entries.data(), entries.size(), pollMilliseconds(wakeAt)) < 0 && errno != EINTR) {
            pollfd wake{wake_.get(), POLLIN, 0};
            if (::poll(&wake, 1, 10) > 0) return;
            continue;
        }
        if (entries[0].revents != 0) return;

        // Connections first, then newcomers, so the vector's order still
        // matches the poll entries while it is walked.
        const auto later = UnixSocket::Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < reading.size(); ++i) {
            bool done = false;
            if (entries[i + 2].revents != 0) done = readMore(reading[i]);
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
        answerLateForSlot();
        if (entries[1].revents & POLLIN) acceptPending(reading, pausedUntil);
    }
}

void CompanionServer::acceptPending(std::vector<Reading>& reading, UnixSocket::Deadline& pausedUntil) {
    // A bounded batch per pass, so callers already being read are not starved.
    for (int batch = 0; batch < maxHeld; ++batch) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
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
        std::size_t queued;
        {
            std::lock_guard guard(lock_);
            queued = queue_.size();
        }
        if (reading.size() + queued >= static_cast<std::size_t>(maxHeld)) {
            reply(connection.get(), busyAnswer());
            continue;
        }
        reading.push_back(Reading{std::move(connection), std::move(verdict),
                                  UnixSocket::deadlineAfter(requestTimeout_), {}, CompanionFraming::headerBytes,
                                  false});
    }
}

bool CompanionServer::readMore(Reading& connection) {
    std::size_t have = connection.bytes.size();
    connection.bytes.resize(connection.wanted);
    ssize_t n = ::recv(connection.fd.get(), connection.bytes.data() + have, connection.wanted - have, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        connection.bytes.resize(have);
        return false;
    }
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
            connection.wanted += CompanionFraming::length(connection.bytes);
        } catch (const CompanionFraming::FramingError& error) {
            report("allowed: " + connection.admitted.text);
            reply(connection.fd.get(), tooLargeAnswer(error.length()));
            return true;
        }
        if (connection.bytes.size() < connection.wanted) return false;
    }
    finishReading(connection, true);
    return true;
}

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
        std::lock_guard guard(lock_);
        queue_.push_back(Ready{std::move(connection.fd), std::move(*request), UnixSocket::deadlineAfter(slotWait)});
    }
    workQueued_.notify_one();
}

void CompanionServer::answerLateForSlot() {
    std::vector<UniqueFd> late;
    {
        std::lock_guard guard(lock_);
        const auto now = UnixSocket::Clock::now();
        while (!queue_.empty() && queue_.front().slotDeadline <= now) {
            late.push_back(std::move(queue_.front().fd));
            queue_.pop_front();
        }
    }
    for (auto& fd : late) reply(fd.get(), busyAnswer());
}

void CompanionServer::workLoop() {
    std::unique_lock guard(lock_);
    for (;;) {
        workQueued_.wait(guard, [&] { return !queue_.empty() || draining_; });
        if (queue_.empty()) return;
        Ready ready = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        serve(ready);
        ready.fd.reset();
        guard.lock();
    }
}

void CompanionServer::serve(Ready& ready) {
    std::optional<CompanionResponse> response;
    try {
        response = handler_->handle(ready.request);
    } catch (...) {
    }
    reply(ready.fd.get(), response ? *response
                                   : CompanionResponse::failure(ErrorCode::internalError, "No response",
                                                                ready.request.id));
}

}  // namespace lanternfig
