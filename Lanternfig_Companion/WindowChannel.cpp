#include "WindowChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <thread>

#include "Companion/UnixSocket.h"

namespace lanternfig {

namespace {

constexpr char request[] = "show\n";
constexpr char reply[] = "shown\n";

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
    const auto deadline = UnixSocket::Clock::now() + patience;
    while (UnixSocket::Clock::now() < deadline) {
        if (exchange(path, deadline)) return true;
        // The first instance may hold the lock but not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace lanternfig
