#include "Startup/BusRelay.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Shortcuts/BusFilter.h"
#include "Startup/AppLog.h"
#include "Support/UniqueFd.h"

namespace lanternfig::BusRelay {

namespace {

// How long the relay waits for QtDBus to connect to it.
constexpr auto connectPatience = std::chrono::seconds(30);
// What one side may have waiting to be written before the other side is no
// longer read: a client that does not read holds up only itself.
constexpr std::size_t mostWaiting = std::size_t{1} << 20;
// What the bus daemon's messages may take, all senders together, while they
// wait for the client (each sender's own share is BusFilter::mostPerSender).
constexpr std::size_t mostQueued = std::size_t{8} << 20;
// What is handed to the client at a time, and what the socket to it holds.
// QtDBus reads only as fast as it takes messages apart; what it has not
// read waits here, where a call of a sender that is not flooding goes ahead
// of a flood, rather than in the socket, where it would not.
constexpr std::size_t handedAtOnce = 16 * 1024;
constexpr int socketHolds = 32 * 1024;

QString failure(const char* call, const std::string& what, int error) {
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call), QString::fromStdString(what),
                                          QString::fromLocal8Bit(std::strerror(error)));
}

struct Relay {
    explicit Relay(std::size_t limit) : filter(limit) {}

    BusFilter filter;
    UniqueFd daemon;
    UniqueFd listener;
};

// The bus daemon's end: a socket libdbus opened to `address`, whatever its
// transport, taken over before anything was sent on it.
UniqueFd connectToDaemon(const char* address, QString* why) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address, &error);
    if (!connection) {
        *why = QStringLiteral("dbus_connection_open_private %1: %2").arg(QString::fromUtf8(address),
                                                                         QString::fromUtf8(error.message));
        dbus_error_free(&error);
        return {};
    }
    int socket = -1;
    UniqueFd taken;
    if (dbus_connection_get_socket(connection, &socket)) taken.reset(::fcntl(socket, F_DUPFD_CLOEXEC, 0));
    if (!taken) *why = failure("fcntl F_DUPFD_CLOEXEC", "on the session bus's socket", errno);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return taken;
}

// The relay listens on an abstract socket with a random name: nothing in
// any folder that another user could rename or replace, whatever TMPDIR and
// XDG_RUNTIME_DIR say, and nothing to remove afterwards. Anyone in this
// network namespace may connect to it, so only this process is let in
// (acceptOwn). The name, for QtDBus's address; empty when none was made.
std::string listen(Relay& relay, QString* why) {
    unsigned char random[16];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        *why = failure("getrandom", "16 bytes", errno);
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "lanternfig-bus-";
    for (unsigned char byte : random) {
        name += hex[byte >> 4];
        name += hex[byte & 15];
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == '\0': abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    relay.listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!relay.listener || ::bind(relay.listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(relay.listener.get(), 4) != 0) {
        *why = failure("bind", "@" + name, errno);
        return {};
    }
    return name;
}

// The connection of this process's own QtDBus; nothing after the patience.
UniqueFd acceptOwn(Relay& relay) {
    const auto deadline = std::chrono::steady_clock::now() + connectPatience;
    UniqueFd client;
    while (!client) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{relay.listener.get(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        UniqueFd accepted(::accept4(relay.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        ucred peer{};
        socklen_t size = sizeof peer;
        if (accepted && ::getsockopt(accepted.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.pid == ::getpid() && peer.uid == ::getuid()) {
            client = std::move(accepted);
            ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &socketHolds, sizeof socketHolds);
        }
    }
    // The name goes with the listener: nobody can connect to it any more.
    relay.listener.reset();
    return client;
}

// Hands what `from` has to `feed`; false when it closed or failed.
template <typename Feed>
bool readInto(int from, Feed feed) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Writes what it can of `waiting` from `sent` on; false when `to` failed.
bool writeFrom(int to, const std::string& waiting, std::size_t& sent) {
    while (sent < waiting.size()) {
        const ssize_t n = ::send(to, waiting.data() + sent, waiting.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Lets go of what was sent from the front of `waiting`. A side that is
// written to as fast as it reads is seldom drained to the last byte, and its
// buffer would keep every byte ever passed on; moving what is left costs no
// more than what was sent. A buffer a burst made large is given back once
// it is empty.
void dropSent(std::string& waiting, std::size_t& sent) {
    if (sent < waiting.size() / 2) return;
    waiting.erase(0, sent);
    sent = 0;
    if (waiting.empty() && waiting.capacity() > mostWaiting) std::string().swap(waiting);
}

void relayUntilClosed(Relay& relay, int client) {
    const int daemon = relay.daemon.get();
    BusFilter::Output waiting;
    std::size_t sentToBus = 0, sentToClient = 0;
    std::uint64_t refusalsSaid = 0, dropsSaid = 0;
    for (;;) {
        const std::size_t unsent = waiting.toClient.size() - sentToClient;
        if (unsent < handedAtOnce) relay.filter.takeForClient(waiting, handedAtOnce - unsent);
        pollfd ends[2] = {{client, 0, 0}, {daemon, 0, 0}};
        if (waiting.toBus.size() - sentToBus < mostWaiting) ends[0].events |= POLLIN;
        if (sentToClient < waiting.toClient.size()) ends[0].events |= POLLOUT;
        if (waiting.toClient.size() - sentToClient < mostWaiting && relay.filter.waitingForClient() < mostQueued) {
            ends[1].events |= POLLIN;
        }
        if (sentToBus < waiting.toBus.size()) ends[1].events |= POLLOUT;
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (const pollfd& end : ends) {
            if (end.revents & (POLLERR | POLLNVAL)) return;
            // A side that hung up with nothing left to read has closed.
            if ((end.revents & POLLHUP) && !(end.revents & POLLIN)) return;
        }
        if ((ends[0].revents & POLLIN) &&
            !readInto(client, [&](std::string_view bytes) { relay.filter.fromClient(bytes, waiting); })) {
            return;
        }
        if ((ends[1].revents & POLLIN) &&
            !readInto(daemon, [&](std::string_view bytes) { relay.filter.fromBus(bytes, waiting); })) {
            return;
        }
        if (relay.filter.failed()) {
            qCWarning(appLog) << "the session bus connection carried something that is no D-Bus; it is closed";
            return;
        }
        if (relay.filter.refusedCount() > refusalsSaid) {
            if (refusalsSaid == 0) {
                qCInfo(appLog).noquote() << "passed over a message of" << relay.filter.firstRefusedSize()
                                         << "bytes, more than the application takes, from"
                                         << (relay.filter.firstRefusedSender().empty()
                                                 ? QStringLiteral("an unknown sender")
                                                 : QString::fromStdString(relay.filter.firstRefusedSender()))
                                         << "(further ones are passed over without a word)";
            }
            refusalsSaid = relay.filter.refusedCount();
        }
        if (relay.filter.droppedCount() > dropsSaid) {
            if (dropsSaid == 0) {
                qCInfo(appLog) << "a sender on the session bus sent more than the application reads in time; its "
                                  "calls and signals beyond that are dropped (further ones without a word)";
            }
            dropsSaid = relay.filter.droppedCount();
        }
        if (!writeFrom(daemon, waiting.toBus, sentToBus) || !writeFrom(client, waiting.toClient, sentToClient)) return;
        dropSent(waiting.toBus, sentToBus);
        dropSent(waiting.toClient, sentToClient);
    }
}

void run(const std::shared_ptr<Relay>& relay) {
    ::pthread_setname_np(::pthread_self(), "bus-relay");
    UniqueFd client = acceptOwn(*relay);
    if (client) relayUntilClosed(*relay, client.get());
}

// A D-Bus address value: bytes outside the few that may stand as they are
// are written %XX.
std::string addressValue(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

// Where libdbus finds the session bus: the variable, else the user bus's
// socket in the runtime folder.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + addressValue(socket);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QDBusConnection> connect(const QString& name, std::size_t limit, QString* why) {
    auto address = sessionBusAddress();
    if (!address) {
        *why = QStringLiteral("no session bus address ($DBUS_SESSION_BUS_ADDRESS, $XDG_RUNTIME_DIR/bus)");
        return std::nullopt;
    }
    auto relay = std::make_shared<Relay>(limit);
    relay->daemon = connectToDaemon(address->c_str(), why);
    if (!relay->daemon) return std::nullopt;
    const std::string socketName = listen(*relay, why);
    if (socketName.empty()) return std::nullopt;
    std::thread(run, relay).detach();

    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString("unix:abstract=" + socketName), name);
    if (bus.isConnected()) return bus;
    *why = QStringLiteral("connecting through the relay: %1").arg(bus.lastError().message());
    QDBusConnection::disconnectFromBus(name);
    // A relay still waiting for its connection gets one that ends at once.
    UniqueFd wake(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un wakeAddress{};
    wakeAddress.sun_family = AF_UNIX;
    std::memcpy(wakeAddress.sun_path + 1, socketName.data(), socketName.size());
    ::connect(wake.get(), reinterpret_cast<sockaddr*>(&wakeAddress),
              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size()));
    return std::nullopt;
}

}  // namespace lanternfig::BusRelay
