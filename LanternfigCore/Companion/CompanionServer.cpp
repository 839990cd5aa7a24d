#include "Companion/CompanionServer.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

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
        busy_ = 0;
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
    // The accept thread sleeps in poll on both descriptors: the wake-up ends it
    // at once, and nothing is closed until it has gone.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
    slotFreed_.notify_all();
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
    for (;;) {
        pollfd entries[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) continue;  // EINTR; nothing else is expected here
        if (entries[1].revents != 0) return;
        if (!(entries[0].revents & POLLIN)) continue;

        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // Out of descriptors or memory, the caller stays queued and the
            // listener readable: pause rather than spin, still waking for stop().
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                pollfd wake{wake_.get(), POLLIN, 0};
                if (::poll(&wake, 1, 100) > 0) return;
            }
            continue;
        }

        std::unique_lock guard(lock_);
        bool slot = slotFreed_.wait_for(guard, std::chrono::duration<double>(slotWait),
                                        [&] { return busy_ < maxConcurrent_ || !running_; });
        if (!running_) return;
        if (slot) {
            ++busy_;
            queue_.push_back(std::move(connection));
            guard.unlock();
            workQueued_.notify_one();
        } else {
            guard.unlock();
            answerBusy(connection.get());
        }
    }
}

void CompanionServer::answerBusy(int fd) {
    reply(fd, CompanionResponse::failure(ErrorCode::internalError, "Companion is busy", ""));
}

void CompanionServer::workLoop() {
    std::unique_lock guard(lock_);
    for (;;) {
        workQueued_.wait(guard, [&] { return !queue_.empty() || draining_; });
        if (queue_.empty()) return;
        UniqueFd connection = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        serve(connection.get());
        connection.reset();
        guard.lock();
        --busy_;
        slotFreed_.notify_one();
    }
}

void CompanionServer::serve(int fd) {
    std::function<void(const std::string&)> onEvent;
    {
        std::lock_guard guard(eventLock_);
        onEvent = onEvent_;
    }

    PeerVerdict verdict = verifier_->verify(fd);
    if (verdict.kind == PeerVerdict::Kind::denied) {
        if (onEvent) onEvent("denied: " + verdict.text);
        reply(fd, CompanionResponse::failure(ErrorCode::unauthorized, "Not allowed: " + verdict.text, ""));
        return;
    }
    if (onEvent) onEvent("allowed: " + verdict.text);

    std::optional<CompanionRequest> request;
    try {
        request = CompanionFraming::decodeRequest(
            CompanionFraming::readBody(fd, UnixSocket::deadlineAfter(requestTimeout_)));
    } catch (const CompanionFraming::FramingError& error) {
        if (error.kind() == CompanionFraming::FramingError::Kind::tooLarge) {
            reply(fd, CompanionResponse::failure(ErrorCode::tooLarge,
                                                 "Request of " + std::to_string(error.length()) +
                                                     " bytes exceeds the " +
                                                     std::to_string(CompanionProtocol::maxMessageBytes) +
                                                     "-byte limit",
                                                 ""));
            return;
        }
    } catch (const UnixSocket::SocketError&) {
    }
    if (!request) {
        reply(fd, CompanionResponse::failure(ErrorCode::badRequest, "Could not read a valid request", ""));
        return;
    }

    if (request->version != CompanionProtocol::version) {
        reply(fd, CompanionResponse::failure(ErrorCode::unsupportedVersion,
                                             "Protocol version " + std::to_string(request->version) +
                                                 " is not supported (this is " +
                                                 std::to_string(CompanionProtocol::version) + ")",
                                             request->id));
        return;
    }

    std::optional<CompanionResponse> response;
    try {
        response = handler_->handle(*request);
    } catch (...) {
    }
    reply(fd, response ? *response : CompanionResponse::failure(ErrorCode::internalError, "No response", request->id));
}

}  // namespace lanternfig
