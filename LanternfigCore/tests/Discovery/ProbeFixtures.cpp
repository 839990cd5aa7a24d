/*
 * Provides the servers, child processes and files that the probe tests work against.
 * ScriptedListener binds a loopback port chosen by the kernel and answers clients on its own
 * thread, one at a time, until its destructor wakes that thread through an eventfd. Child programs
 * all start through spawn, either with their output piped back so a port can be read from it, or
 * run to completion for their exit status. The remaining helpers find programs, read a process's
 * identity from /proc and make a short-lived certificate.
 */
#include "ProbeFixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

// Declared outside the namespace, since inside it would name a different variable. Children get
// the environment of the tests through it.
extern char** environ;

namespace lanternfig::testing {
namespace {

// Reads errno, so it must be called before another library call can overwrite the value.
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

// After a bind to port 0, this is the way to learn which port the kernel chose. The port is stored
// in network byte order; without ntohs, 3000 would read as 47115 on a little-endian machine.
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
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error; otherwise SIGPIPE would end the test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client stopped reading: that is its right
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until the end instead of asking for the size, since files in /proc report a size of 0. A
// file that can't be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        // The pipe is close-on-exec but the copy made by dup2 is not, so the child keeps it only
        // as its standard output.
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay alive until posix_spawn returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so the first argument has to be a path, such as one from
    // programPath.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number, while fail reads errno.
        errno = rc;
        fail("posix_spawn " + argv[0]);
    }
    return pid;
}

}  // namespace

// The socket is already listening when the constructor returns, so a client can connect before the
// thread first reaches accept.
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
    // Started last, because serve uses the listening and wake descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedListener::~ScriptedListener() {
    // An eventfd write takes exactly eight bytes; the value makes wakeFd_ readable and ends the
    // poll in serve.
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    // The descriptors are closed only after the thread has ended. Until then it may still poll
    // them or add to held_, which has no lock.
    thread_.join();
    for (int fd : held_) close(fd);
    close(listenFd_);
    close(wakeFd_);
}

// Returns a copy made under the lock, because the server thread may be adding a request at the
// same time.
std::vector<std::string> ScriptedListener::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedListener::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before accepting, so waiting clients don't delay the shutdown.
        if (fds[1].revents) return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Runs on the accepting thread. A client in respond mode that sends nothing can therefore
        // hold up the next one for about 3 seconds.
        handle(fd);
    }
}

void ScriptedListener::handle(int fd) {
    switch (mode_) {
        // The connection is kept open until the destructor, so the client sees neither data nor an
        // end of stream.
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
        // Waits at most 100 ms at a time, so the loop keeps returning to its deadline check.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        if (!request.starts_with("GET")) break;
    }
    {
        std::lock_guard lock(mutex_);
        // Stored before the reply goes out, so a test that has received the reply will find its
        // request here. A client that sent nothing adds an empty string.
        requests_.push_back(request);
    }
    sendAll(fd, reply_);
    shutdown(fd, SHUT_WR);
    close(fd);
}

// Binds to port 0, notes the number and closes again. Nothing reserves the port afterwards, so it
// should be used soon.
std::uint16_t unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    sockaddr_storage storage = loopbackAddress("127.0.0.1", 0, length);
    bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
    std::uint16_t port = boundPort(fd);
    close(fd);
    return port;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    try {
        pid_ = spawn(argv, fds[1]);
    } catch (...) {
        // A constructor that throws gets no destructor call, so both pipe ends have to be closed
        // here.
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // While the parent held a write end, readLine could never see the end of the output after the
    // child exits.
    close(fds[1]);
    out_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Gives the child 50 waits of 20 ms, about one second, to end after SIGTERM. A successful
        // waitpid reaps it and clears pid_, which skips the SIGKILL below.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(20000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (out_ >= 0) close(out_);
}

// Bytes after the newline stay in buffered_ for the next call. An empty result can mean a timeout,
// the end of the output or an empty line, and an unfinished last line is not returned.
std::string ChildProcess::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (buffered_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also keeps a negative number from reaching poll, which would then wait without limit.
        if (left.count() <= 0) return {};
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[1024];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return {};
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = buffered_.find('\n');
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
}

// "Listening on port 8000 now" gives 8000, since strtol stops at the space, and so does a line
// holding just "8000". A line such as "ready" parses as 0 and is passed over. An empty line ends
// the search with 0.
std::uint16_t ChildProcess::waitForPort() {
    for (std::string line = readLine(); !line.empty(); line = readLine()) {
        const auto at = line.find("port ");
        const std::string digits = at == std::string::npos ? line : line.substr(at + 5);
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
        // With "/bin:/sbin" the two rounds start at 0 and 5; the next start, 11, is past the
        // length of 10 and ends the loop.
        for (std::size_t start = 0; start <= list.size();) {
            auto end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string candidate = list.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    // Not found: the bare name goes back, and spawn would look for it in the working directory.
    return name;
}

ProcessIdentity processIdentity(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    ProcessIdentity process;
    process.pid = pid;
    process.name = readFile(base + "/comm");
    while (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
    std::error_code error;
    // The error_code form doesn't throw, so a process that has ended or can't be read simply has
    // no path.
    auto exe = std::filesystem::read_symlink(base + "/exe", error);
    if (!error) process.executablePath = exe.string();
    const std::string raw = readFile(base + "/cmdline");
    std::vector<std::string> arguments;
    // Arguments are separated by zero bytes. "node\0app.js\0" has 12 bytes: the rounds start at 0
    // and 5, and the next start, 12, ends the loop, so the final zero adds no empty argument.
    for (std::size_t start = 0; start < raw.size();) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    process.commandLine = arguments;
    return process;
}

// Both paths come from folder, which must be declared ahead of them because members are
// initialised in declaration order. The -nodes option leaves the key without a passphrase, so
// openssl doesn't stop to ask for one.
SelfSignedCertificate::SelfSignedCertificate()
    : certificate((folder.path() / "cert.pem").string()), key((folder.path() / "key.pem").string()) {
    int status = runProgram({programPath("openssl"), "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate, "-subj",
                             "/CN=localhost", "-days", "2"});
    if (status != 0) throw std::runtime_error("openssl req failed");
}

// Waits without a time limit. A program ended by a signal has no exit status and gives -1, as does
// a failed wait.
int runProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, -1);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lanternfig::testing
