/*
 * Gives tests loopback servers and child programs to probe. A ScriptedListener takes a port the
 * kernel picks, and its one thread accepts connections, drops those made by other processes and
 * plays the mode's script on each in turn. Its destructor wakes that thread through an eventfd and
 * joins it before closing any descriptor. The remaining helpers find executables, run them and
 * read the port a server prints.
 */
#include "testing/ProbeFixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "testing/OwnConnections.h"

namespace lanternfig::testing {
namespace {

// Reads errno, so call it before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

sockaddr_storage loopbackAddress(const char* address, std::uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    if (std::strchr(address, ':')) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        inet_pton(AF_INET6, address, &v6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        inet_pton(AF_INET, address, &v4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    return storage;
}

// After a bind to port 0, getsockname is how the kernel's choice is learned.
std::uint16_t boundPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client stopped reading: that is its right
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

ScriptedListener::ScriptedListener(Mode mode, std::string reply, const char* address)
    : mode_(mode), reply_(std::move(reply)) {
    socklen_t length = 0;
    sockaddr_storage storage = loopbackAddress(address, 0, length);
    listenFd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) fail("socket");
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) fail(std::string("bind ") + address);
    if (listen(listenFd_, 16) != 0) fail("listen");
    port_ = boundPort(listenFd_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    // Started last, because serve() uses both descriptors. Clients connecting before the thread
    // runs wait in the listen backlog.
    thread_ = std::thread([this] { serve(); });
}

ScriptedListener::~ScriptedListener() {
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    // The thread changes held_ without a lock, so it must have ended before the loop below reads
    // it. A connection being handled is finished first.
    thread_.join();
    for (int fd : held_) close(fd);
    close(listenFd_);
    close(wakeFd_);
}

std::vector<std::string> ScriptedListener::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedListener::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before accepting, so stopping wins over waiting connections.
        if (fds[1].revents) return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (!peerIsThisProcess(fd)) {
            close(fd);
            continue;
        }
        ++connections_;
        handle(fd);
    }
}

void ScriptedListener::handle(int fd) {
    switch (mode_) {
        // Kept open so the client sees a connection that never answers, rather than one that
        // closes.
        case Mode::silent: held_.push_back(fd); return;
        case Mode::greeting:
            sendAll(fd, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
            held_.push_back(fd);
            return;
        case Mode::respond: break;
    }
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Read the request head; anything that does not start like HTTP (a TLS
    // hello) is answered as soon as it arrives.
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in 100 ms slices lets the loop recheck its three-second deadline when the client
        // sends nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        if (!request.starts_with("GET")) break;
    }
    {
        // Recorded before the reply goes out, so a client that has its reply finds its request in
        // requests(). The lock ends with this block and is not held while sending.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    sendAll(fd, reply_);
    shutdown(fd, SHUT_WR);
    close(fd);
}

// Binds to port 0, notes the number and closes the socket without ever listening. The port is not
// reserved afterwards.
std::uint16_t unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    sockaddr_storage storage = loopbackAddress("127.0.0.1", 0, length);
    bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
    std::uint16_t port = boundPort(fd);
    close(fd);
    return port;
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv)
    : child_(ChildProcess::start(argv, {.captureStderr = true, .environment = {}})) {}

ServerProcess::~ServerProcess() {
    // The check matters because kill with a pid of 0 or below signals a whole group of processes.
    if (child_.pid() > 0) kill(child_.pid(), SIGTERM);
}

// Takes the first line that yields a valid port: "listening on port 8123" and a bare "8123" both
// give 8123. Other lines parse to 0 or out of range and are passed over. Each line gets its own 15
// seconds; 0 means none came.
std::uint16_t ServerProcess::waitForPort() {
    for (auto line = child_.readLine(std::chrono::seconds(15)); line; line = child_.readLine(std::chrono::seconds(15))) {
        const auto at = line->find("port ");
        const std::string digits = at == std::string::npos ? *line : line->substr(at + 5);
        const long port = std::strtol(digits.c_str(), nullptr, 10);
        if (port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

std::string programPath(const std::string& name) {
    const std::string system = "/usr/bin/" + name;
    if (access(system.c_str(), X_OK) == 0) return system;
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        // For "/a:/b" this tries "/a/name", then "/b/name"; the last end is the list's size, so
        // start passes it and the loop stops.
        for (std::size_t start = 0; start <= list.size();) {
            auto end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string candidate = list.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    // The bare name leaves the lookup to whoever starts the program.
    return name;
}

SelfSignedCertificate::SelfSignedCertificate()
    : certificate((folder.path() / "cert.pem").string()), key((folder.path() / "key.pem").string()) {
    // With -nodes the key is written unencrypted, so a server can load it without a passphrase.
    int status = runProgram({programPath("openssl"), "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate, "-subj",
                             "/CN=localhost", "-days", "2"});
    if (status != 0) throw std::runtime_error("openssl req failed");
}

int runProgram(const std::vector<std::string>& argv) {
    return ChildProcess::start(argv, {.captureStderr = true, .environment = {}}).wait();
}

}  // namespace lanternfig::testing
