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

std::optional<std::string> socketPath(const std::optional<RuntimeFolder>& runtime, std::string_view home,
                                      std::uint32_t user) {
    std::string folder;
    if (runtime && !runtime->path.empty() && runtime->path.front() == '/' && runtime->isDirectory &&
        runtime->owner == user && (runtime->mode & 07777) == 0700) {
        folder = runtime->path;
    } else if (!home.empty() && home.front() == '/') {
        folder = std::string(home);
        if (folder.back() == '/') folder.pop_back();
        folder += "/.local/state";
    } else {
        return std::nullopt;
    }
    if (folder.back() == '/') folder.pop_back();
    return folder + "/" + std::string(Lanternfig::folderName) + "/" + std::string(socketFileName);
}

std::optional<RuntimeFolder> runtimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value == '\0') return std::nullopt;
    struct stat info {};
    if (::lstat(value, &info) != 0) return std::nullopt;
    return RuntimeFolder{value, S_ISDIR(info.st_mode), info.st_uid, static_cast<std::uint32_t>(info.st_mode & 07777)};
}

std::optional<std::string> socketPath(std::string_view home) {
    return socketPath(runtimeFolder(), home, ::getuid());
}

std::string newRequestID() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed (errno " + std::to_string(errno) + ")");
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace lanternfig::CompanionProtocol
