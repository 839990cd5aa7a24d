#include "Startup/BusRelay.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Shortcuts/BusAddress.h"
#include "Shortcuts/BusFilter.h"
#include "Startup/AppLog.h"
#include "Support/UniqueFd.h"

namespace lanternfig::BusRelay {

namespace {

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

// The relays' listening end, for the life of the process.
struct Server {
    std::size_t limit = 0;
    BusAddress::Socket daemon;  // where the bus daemon listens
    UniqueFd listener;
    // While the environment may change under it (routeSessionBus), nothing
    // here logs: Qt's logging reads environment variables. A failure is
    // kept for the one who changes it instead.
    std::atomic<bool> quiet = false;
    std::mutex failureLock;
    QString failure;
};

void say(Server& server, const QString& text) {
    if (server.quiet) {
        std::lock_guard guard(server.failureLock);
        server.failure = text;
        return;
    }
    qCWarning(appLog).noquote() << text;
}

// `socket` as the logs name it: an abstract name behind "@".
std::string shown(const BusAddress::Socket& socket) { return (socket.abstract ? "@" : "") + socket.name; }

// The bus daemon's end: a socket connected to `socket`. Not through
// libdbus: the connection is made while libdbus may hold its own lock on
// this process's bus connections (QtDBus waiting for the relay's answer to
// its Hello), which closing one of its connections would wait for.
UniqueFd connectToDaemon(const BusAddress::Socket& socket, QString* why) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::size_t offset = socket.abstract ? 1 : 0;
    if (socket.name.size() + offset >= sizeof where.sun_path) {
        *why = QStringLiteral("the socket %1 has too long a name").arg(QString::fromStdString(socket.name));
        return {};
    }
    std::memcpy(where.sun_path + offset, socket.name.data(), socket.name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket.name.size() +
                                               (socket.abstract ? 0 : 1));
    UniqueFd daemon(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!daemon || ::connect(daemon.get(), reinterpret_cast<sockaddr*>(&where), length) != 0) {
        *why = failure("connect", shown(socket), errno);
        return {};
    }
    return daemon;
}

// The relays listen on an abstract socket with a random name: nothing in
// any folder that another user could rename or replace, whatever TMPDIR and
// XDG_RUNTIME_DIR say. Anyone in this network namespace may connect to it,
// so only this process is let in (acceptOwn). The name; empty when none
// was made.
std::string listen(Server& server, QString* why) {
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
    server.listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!server.listener || ::bind(server.listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(server.listener.get(), 16) != 0) {
        *why = failure("bind", "@" + name, errno);
        return {};
    }
    return name;
}

// The next connection of this process's own; connections of any other
// process are closed unread. Nothing when the listener failed for good.
UniqueFd acceptOwn(Server& server) {
    for (;;) {
        UniqueFd accepted(::accept4(server.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for a moment: the connection waits in the backlog.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            say(server, failure("accept4", "on the session bus relay", errno) +
                            "; new connections to the session bus fail from now on");
            return {};
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(accepted.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == ::getpid() &&
            peer.uid == ::getuid()) {
            ::setsockopt(accepted.get(), SOL_SOCKET, SO_SNDBUF, &socketHolds, sizeof socketHolds);
            return accepted;
        }
    }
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

void relayUntilClosed(Server& server, BusFilter& filter, int client, int daemon) {
    BusFilter::Output waiting;
    std::size_t sentToBus = 0, sentToClient = 0;
    std::uint64_t refusalsSaid = 0, dropsSaid = 0;
    for (;;) {
        const std::size_t unsent = waiting.toClient.size() - sentToClient;
        if (unsent < handedAtOnce) filter.takeForClient(waiting, handedAtOnce - unsent);
        pollfd ends[2] = {{client, 0, 0}, {daemon, 0, 0}};
        if (waiting.toBus.size() - sentToBus < mostWaiting) ends[0].events |= POLLIN;
        if (sentToClient < waiting.toClient.size()) ends[0].events |= POLLOUT;
        if (waiting.toClient.size() - sentToClient < mostWaiting && filter.waitingForClient() < mostQueued) {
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
            !readInto(client, [&](std::string_view bytes) { filter.fromClient(bytes, waiting); })) {
            return;
        }
        if ((ends[1].revents & POLLIN) &&
            !readInto(daemon, [&](std::string_view bytes) { filter.fromBus(bytes, waiting); })) {
            return;
        }
        if (filter.failed() && !filter.otherBus().empty()) {
            say(server, QStringLiteral("the session bus address names the bus %1, but what answers at %2 said "
                                       "\"%3\": another bus, which no connection of Lanternfig's uses")
                            .arg(QString::fromStdString(server.daemon.guid),
                                 QString::fromStdString(shown(server.daemon)),
                                 QString::fromStdString(filter.otherBus())));
            return;
        }
        if (filter.failed()) {
            say(server, "the session bus connection carried something that is no D-Bus; it is closed");
            return;
        }
        if (filter.refusedCount() > refusalsSaid) {
            if (refusalsSaid == 0) {
                qCInfo(appLog).noquote() << "passed over a message of" << filter.firstRefusedSize()
                                         << "bytes, more than the application takes, from"
                                         << (filter.firstRefusedSender().empty()
                                                 ? QStringLiteral("an unknown sender")
                                                 : QString::fromStdString(filter.firstRefusedSender()))
                                         << "(further ones are passed over without a word)";
            }
            refusalsSaid = filter.refusedCount();
        }
        if (filter.droppedCount() > dropsSaid) {
            if (dropsSaid == 0) {
                qCInfo(appLog) << "a sender on the session bus sent more than the application reads in time; its "
                                  "calls and signals beyond that are dropped (further ones without a word)";
            }
            dropsSaid = filter.droppedCount();
        }
        if (!writeFrom(daemon, waiting.toBus, sentToBus) || !writeFrom(client, waiting.toClient, sentToClient)) return;
        dropSent(waiting.toBus, sentToBus);
        dropSent(waiting.toClient, sentToClient);
    }
}

void relay(const std::shared_ptr<Server>& server, UniqueFd client, UniqueFd daemon) {
    ::pthread_setname_np(::pthread_self(), "bus-relay");
    BusFilter filter(server->limit, server->daemon.guid);
    relayUntilClosed(*server, filter, client.get(), daemon.get());
}

// Each connection of this process's own gets a connection to the bus daemon
// and a relay thread of its own.
void serveConnections(const std::shared_ptr<Server>& server) {
    ::pthread_setname_np(::pthread_self(), "bus-relay-serve");
    while (UniqueFd client = acceptOwn(*server)) {
        QString why;
        UniqueFd daemon = connectToDaemon(server->daemon, &why);
        if (!daemon) {
            // The connection closes, and its maker sees the bus go.
            say(*server, "the session bus relay could not reach the bus: " + why);
            continue;
        }
        try {
            std::thread(relay, server, std::move(client), std::move(daemon)).detach();
        } catch (const std::system_error& error) {
            say(*server, "the session bus relay could not start a thread: " + QString::fromUtf8(error.what()));
        }
    }
}

bool routedHere = false;

// Where libdbus finds the session bus: the variable, else the user bus's
// socket in the runtime folder, taken only as libdbus takes it: a socket
// itself (not a link to one) that this user owns, since the folder the
// variable names may be anyone's. Nothing, with the reason, when neither
// names a local socket.
std::optional<BusAddress::Socket> sessionBusSocket(QString* why) {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        auto socket = BusAddress::localSocket(address);
        if (!socket) *why = QStringLiteral("the session bus address %1 names no local socket").arg(address);
        return socket;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid()) {
            return BusAddress::Socket{socket, false, {}};
        }
    }
    *why = QStringLiteral("no session bus address ($DBUS_SESSION_BUS_ADDRESS, or a socket of this user's at "
                          "$XDG_RUNTIME_DIR/bus)");
    return std::nullopt;
}

// The relays of `server`, started: the address to connect to.
std::optional<QString> start(const std::shared_ptr<Server>& server, QString* why) {
    auto daemon = sessionBusSocket(why);
    if (!daemon) return std::nullopt;
    // A bus that cannot be reached now is left to libdbus, which says why.
    if (!connectToDaemon(*daemon, why)) return std::nullopt;
    server->daemon = std::move(*daemon);
    const std::string name = listen(*server, why);
    if (name.empty()) return std::nullopt;
    try {
        std::thread(serveConnections, server).detach();
    } catch (const std::system_error& error) {
        *why = QStringLiteral("starting the relay's thread: %1").arg(QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    return QString::fromStdString("unix:abstract=" + name);
}

}  // namespace

std::optional<QString> serve(std::size_t limit, QString* why) {
    auto server = std::make_shared<Server>();
    server->limit = limit;
    return start(server, why);
}

bool routeSessionBus(std::size_t limit, QString* why) {
    auto server = std::make_shared<Server>();
    server->limit = limit;
    server->quiet = true;
    const auto relayed = start(server, why);
    if (!relayed) return false;
    const char* variable = "DBUS_SESSION_BUS_ADDRESS";
    const char* was = std::getenv(variable);
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv(variable, relayed->toUtf8().constData(), 1);
    // libdbus reads the variable at its first connection to the session bus
    // and keeps the address for every later one, QtDBus's included: this
    // first one, closed at once, is only for that. The variable is put back
    // before any other thread could read it, so the programs this one starts
    // reach the bus itself.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* first = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (before) {
        ::setenv(variable, before->c_str(), 1);
    } else {
        ::unsetenv(variable);
    }
    server->quiet = false;
    if (!first) {
        std::lock_guard guard(server->failureLock);
        *why = QStringLiteral("connecting through the relay: %1").arg(QString::fromUtf8(error.message));
        if (!server->failure.isEmpty()) *why += " (" + server->failure + ")";
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(first, FALSE);
    dbus_connection_close(first);
    dbus_connection_unref(first);
    routedHere = true;
    return true;
}

bool routed() { return routedHere; }

}  // namespace lanternfig::BusRelay
