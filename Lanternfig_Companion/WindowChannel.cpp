#include "WindowChannel.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <thread>

#include "Companion/UnixSocket.h"

namespace lanternfig {

namespace {

constexpr char request[] = "show\n";
constexpr char reply[] = "shown\n";
constexpr std::size_t longestLine = 64;

using ChannelClock = std::chrono::steady_clock;

// One exchange on a fresh connection; false when the instance is not there
// yet, did not answer before the deadline, or answered something else.
bool exchange(const std::filesystem::path& path, UnixSocket::Deadline deadline) {
    using namespace std::chrono;
    try {
        double left = duration<double>(deadline - UnixSocket::Clock::now()).count();
        UniqueFd fd = UnixSocket::connect(path.string(), std::max(left, 0.001));
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(request), sizeof request - 1);
        UnixSocket::writeAll(fd.get(), bytes, deadline);
        auto answer = UnixSocket::readExactly(fd.get(), sizeof reply - 1, deadline);
        return std::equal(answer.begin(), answer.end(), reply);
    } catch (const UnixSocket::SocketError&) {
        return false;
    }
}

// Only the same user may ask; the private folder already keeps others out,
// and the kernel's record of the peer says so for certain.
bool isSameUser(int fd) {
    auto peer = UnixSocket::peerCredentials(fd);
    return peer && peer->uid == ::geteuid();
}

}  // namespace

struct WindowChannel::Connection {
    UniqueFd fd;
    ChannelClock::time_point expires;
    std::string line;
    std::unique_ptr<QSocketNotifier> notifier;
};

WindowChannel::WindowChannel(QObject* parent) : QObject(parent) {
    resume_ = new QTimer(this);
    resume_->setSingleShot(true);
    connect(resume_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_) acceptNotifier_->setEnabled(true);
    });
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, &WindowChannel::dropIdle);
}

WindowChannel::~WindowChannel() { close(); }

bool WindowChannel::listen(const std::filesystem::path& path) {
    close();
    // The instance lock is ours, so whatever is at the path was left by an
    // instance that has ended.
    ::unlink(path.c_str());
    try {
        listener_ = UnixSocket::listen(path.string(), 16);
    } catch (const UnixSocket::SocketError&) {
        return false;
    }
    path_ = path;
    acceptNotifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &WindowChannel::acceptPending);
    return true;
}

void WindowChannel::close() {
    connections_.clear();
    idle_->stop();
    resume_->stop();
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    if (!listener_) return;
    listener_.reset();
    ::unlink(path_.c_str());
}

void WindowChannel::acceptPending() {
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the caller waits in the
                // backlog, and accepting starts again shortly.
                acceptNotifier_->setEnabled(false);
                resume_->start(acceptPause);
            }
            return;
        }
        if (!isSameUser(fd.get())) continue;
        if (connectionCount() >= maxConnections) {
            // The oldest goes, but a request it has sent meanwhile is still answered.
            const int before = connectionCount();
            readFrom(connections_.begin());
            if (connectionCount() == before) drop(connections_.begin());
        }

        auto connection = std::make_unique<Connection>();
        connection->fd = std::move(fd);
        connection->expires = ChannelClock::now() + idleTimeout;
        connection->notifier = std::make_unique<QSocketNotifier>(connection->fd.get(), QSocketNotifier::Read);
        auto where = connections_.insert(connections_.end(), std::move(connection));
        connect((*where)->notifier.get(), &QSocketNotifier::activated, this, [this, where] { readFrom(where); });
        if (!idle_->isActive()) idle_->start(idleTimeout);
        // A second launch writes its request right after connecting: it is
        // usually there already, and then the connection is never held.
        readFrom(where);
    }
}

void WindowChannel::readFrom(Connections::iterator where) {
    Connection& connection = **where;
    char buffer[longestLine];
    ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return drop(where);
    connection.line.append(buffer, static_cast<std::size_t>(n));
    auto newline = connection.line.find('\n');
    if (newline == std::string::npos) {
        if (connection.line.size() > longestLine) drop(where);
        return;
    }
    if (connection.line.compare(0, newline + 1, request) == 0) {
        emit showRequested();
        // A few bytes into an empty socket buffer: never blocks.
        [[maybe_unused]] ssize_t sent = ::send(connection.fd.get(), reply, sizeof reply - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    drop(where);
}

void WindowChannel::drop(Connections::iterator where) {
    // Called from the connection's own notifier: the notifier is deleted
    // once control is back in the event loop.
    (*where)->notifier->setEnabled(false);
    (*where)->notifier.release()->deleteLater();
    connections_.erase(where);
}

void WindowChannel::dropIdle() {
    const auto now = ChannelClock::now();
    while (!connections_.empty() && connections_.front()->expires <= now) drop(connections_.begin());
    if (!connections_.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(connections_.front()->expires - now);
        idle_->start(std::max(left, std::chrono::milliseconds(1)));
    }
}

bool WindowChannel::askToShow(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    const auto deadline = UnixSocket::Clock::now() + patience;
    while (UnixSocket::Clock::now() < deadline) {
        if (exchange(path, deadline)) return true;
        // The first instance may hold the lock but not listen yet.
        std::this_thread::sleep_for(askRetryPause);
    }
    return false;
}

}  // namespace lanternfig
