#include "Startup/BusRelay.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

QString failure(const char* call, const std::string& what, int error) {
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call), QString::fromStdString(what),
                                          QString::fromLocal8Bit(std::strerror(error)));
}

struct Relay {
    explicit Relay(std::size_t limit) : filter(limit) {}

    BusFilter filter;
    UniqueFd daemon;
    UniqueFd listener;
    std::string folder;
    std::string socketPath;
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

// Where the relay's socket may live for a moment: the runtime folder when it
// is this user's own, else the temporary folder (the socket's own folder,
// made inside, is 0700 either way).
std::string socketFolderBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
            (info.st_mode & 07777) == 0700) {
            return runtime;
        }
    }
    if (const char* temporary = std::getenv("TMPDIR"); temporary && temporary[0] == '/') return temporary;
    return "/tmp";
}

bool listen(Relay& relay, QString* why) {
    std::string folder = socketFolderBase() + "/lanternfig-bus-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        *why = failure("mkdtemp", folder, errno);
        return false;
    }
    relay.folder = folder;
    relay.socketPath = folder + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (relay.socketPath.size() >= sizeof(address.sun_path)) {
        *why = QStringLiteral("the path %1 is too long for a socket").arg(QString::fromStdString(relay.socketPath));
        ::rmdir(folder.c_str());
        return false;
    }
    std::memcpy(address.sun_path, relay.socketPath.c_str(), relay.socketPath.size() + 1);
    relay.listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!relay.listener || ::bind(relay.listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(relay.listener.get(), 4) != 0) {
        *why = failure("bind", relay.socketPath, errno);
        ::unlink(relay.socketPath.c_str());
        ::rmdir(folder.c_str());
        return false;
    }
    return true;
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
        }
    }
    ::unlink(relay.socketPath.c_str());
    ::rmdir(relay.folder.c_str());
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

void relayUntilClosed(Relay& relay, int client) {
    const int daemon = relay.daemon.get();
    BusFilter::Output waiting;
    std::size_t sentToBus = 0, sentToClient = 0;
    std::uint64_t refusalsSaid = 0;
    for (;;) {
        pollfd ends[2] = {{client, 0, 0}, {daemon, 0, 0}};
        if (waiting.toBus.size() - sentToBus < mostWaiting) ends[0].events |= POLLIN;
        if (sentToClient < waiting.toClient.size()) ends[0].events |= POLLOUT;
        if (waiting.toClient.size() - sentToClient < mostWaiting) ends[1].events |= POLLIN;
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
        if (!writeFrom(daemon, waiting.toBus, sentToBus) || !writeFrom(client, waiting.toClient, sentToClient)) return;
        if (sentToBus == waiting.toBus.size()) {
            waiting.toBus.clear();
            sentToBus = 0;
        }
        if (sentToClient == waiting.toClient.size()) {
            waiting.toClient.clear();
            sentToClient = 0;
        }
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
    if (!relay->daemon || !listen(*relay, why)) return std::nullopt;
    const std::string socketPath = relay->socketPath;
    std::thread(run, relay).detach();

    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromStdString("unix:path=" + addressValue(socketPath)), name);
    if (bus.isConnected()) return bus;
    *why = QStringLiteral("connecting through the relay: %1").arg(bus.lastError().message());
    QDBusConnection::disconnectFromBus(name);
    // A relay still waiting for its connection gets one that ends at once.
    UniqueFd wake(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un wakeAddress{};
    wakeAddress.sun_family = AF_UNIX;
    std::memcpy(wakeAddress.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::connect(wake.get(), reinterpret_cast<sockaddr*>(&wakeAddress), sizeof wakeAddress);
    return std::nullopt;
}

}  // namespace lanternfig::BusRelay
