/*
 * Works out where the Companion's socket may be and makes random request ids. The rules for the
 * places sit in the four-argument socketPaths, which looks at its arguments alone; the
 * one-argument overload fills them from the environment, the file system and the user id, and
 * socketPath takes its first result. Nothing is cached, so each call sees the surroundings as they
 * are then.
 */
#include "Companion/CompanionProtocol.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/LanternfigConstants.h"

namespace lanternfig::CompanionProtocol {

namespace {

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "/run/user/1000/" -> "/run/user/1000"; "/" -> "".
std::string withoutTrailingSlashes(std::string_view folder) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

// Trailing slashes go first so that none is doubled: the folder "/" becomes "" and the path still
// starts with a single slash.
std::string socketIn(std::string_view folder) {
    return withoutTrailingSlashes(folder) + "/" + std::string(Lanternfig::folderName) + "/" +
           std::string(socketFileName);
}

}  // namespace

std::vector<std::string> socketPaths(const std::optional<RuntimeFolder>& runtime,
                                     const std::optional<std::string>& stateHome, std::string_view home,
                                     std::uint32_t user) {
    std::vector<std::string> paths;
    // The mask takes in the set-id and sticky bits too, so 0755 fails and so does 01700.
    if (runtime && isAbsolute(runtime->path) && runtime->isDirectory && runtime->owner == user &&
        (runtime->mode & 07777) == 0700) {
        paths.push_back(socketIn(runtime->path));
    }
    if (stateHome && isAbsolute(*stateHome)) {
        // A state home that is set but empty or relative is passed over as if unset, and the home
        // folder is used.
        paths.push_back(socketIn(*stateHome));
    } else if (isAbsolute(home)) {
        paths.push_back(socketIn(withoutTrailingSlashes(home) + "/.local/state"));
    }
    return paths;
}

std::optional<RuntimeFolder> runtimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value == '\0') return std::nullopt;
    struct stat info {};
    if (::lstat(value, &info) != 0) return std::nullopt;
    return RuntimeFolder{value, S_ISDIR(info.st_mode), info.st_uid, static_cast<std::uint32_t>(info.st_mode & 07777)};
}

std::vector<std::string> socketPaths(std::string_view home) {
    std::optional<std::string> stateHome;
    if (const char* value = std::getenv("XDG_STATE_HOME")) stateHome = value;
    return socketPaths(runtimeFolder(), stateHome, home, ::getuid());
}

std::optional<std::string> socketPath(std::string_view home) {
    auto paths = socketPaths(home);
    if (paths.empty()) return std::nullopt;
    return paths.front();
}

std::string newRequestID() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so each round goes on after
    // those already filled. Any other error throws, so no id is made from a partly filled array.
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed (errno " + std::to_string(errno) + ")");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Only the upper bits are replaced: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace lanternfig::CompanionProtocol
