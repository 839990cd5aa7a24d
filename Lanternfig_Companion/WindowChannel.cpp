#include "WindowChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace lanternfig {

namespace {

constexpr char request[] = "show\n";
constexpr char reply[] = "shown\n";

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One exchange on a fresh connection; false when the instance is not there
// yet, did not answer in time, or answered something else.
bool exchange(const std::filesystem::path& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.string().size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool shown = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
        char buffer[sizeof reply] = {};
        std::size_t got = 0;
        while (got < sizeof reply - 1) {
            pollfd ready{fd, POLLIN, 0};
            int waited = ::poll(&ready, 1, millisecondsLeft(deadline));
            if (waited < 0 && errno == EINTR) continue;
            if (waited <= 0) break;
            ssize_t n = ::read(fd, buffer + got, sizeof reply - 1 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        shown = got == sizeof reply - 1 && std::memcmp(buffer, reply, got) == 0;
    }
    ::close(fd);
    return shown;
}

}  // namespace

WindowChannel::WindowChannel(QObject* parent) : QObject(parent) {}

WindowChannel::~WindowChannel() { close(); }

bool WindowChannel::listen(const std::filesystem::path& path) {
    close();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QString name = QString::fromStdString(path.string());
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &WindowChannel::serve);
    return true;
}

void WindowChannel::close() {
    if (!server_) return;
    server_->close();  // also removes the socket file
    delete server_;
    server_ = nullptr;
}

void WindowChannel::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only the same user may ask; the private folder already keeps others
        // out, and the kernel's record of the peer says so for certain.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            if (socket->readLine(64) == request) {
                emit showRequested();
                socket->write(reply);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool WindowChannel::askToShow(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (exchange(path, deadline)) return true;
        // The first instance may hold the lock but not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace lanternfig
