#include "testing/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lanternfig::testing {
namespace {

std::string failed(const std::string& call) { return call + ": " + std::strerror(errno); }

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

// A process that is on a user namespace of its own and cannot finish making
// it would run as nobody: it stops rather than run tests so.
[[noreturn]] void cannotGoBack(const std::string& why) {
    std::fprintf(stderr, "lanternfig-private-network: %s, after unshare(CLONE_NEWUSER)\n", why.c_str());
    std::exit(125);
}

// A new namespace's loopback starts down; up, it carries 127.0.0.0/8 and ::1.
std::optional<std::string> bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed("socket(AF_INET, SOCK_DGRAM)");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::optional<std::string> error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = failed("ioctl(SIOCGIFFLAGS, lo)");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = failed("ioctl(SIOCSIFFLAGS, lo up)");
    }
    ::close(fd);
    return error;
}

}  // namespace

std::optional<std::string> enterPrivateNetwork() {
    const int machine = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (::unshare(CLONE_NEWNET) == 0) {
        if (auto error = bringLoopbackUp()) {
            // Without a loopback the tests could reach nothing at all.
            if (machine < 0 || ::setns(machine, CLONE_NEWNET) != 0) cannotGoBack(*error);
            ::close(machine);
            return error;
        }
        if (machine >= 0) ::close(machine);
        return std::nullopt;
    }
    const std::string alone = failed("unshare(CLONE_NEWNET)");
    if (machine >= 0) ::close(machine);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return alone + "; " + failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
    }
    // The same user and group inside as outside, so files keep their owners
    // and other users' processes stay other users'.
    if (!writeFile("/proc/self/setgroups", "deny")) cannotGoBack(failed("write /proc/self/setgroups"));
    if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")) {
        cannotGoBack(failed("write /proc/self/uid_map"));
    }
    if (!writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        cannotGoBack(failed("write /proc/self/gid_map"));
    }
    if (auto error = bringLoopbackUp()) cannotGoBack(*error);
    return std::nullopt;
}

}  // namespace lanternfig::testing
