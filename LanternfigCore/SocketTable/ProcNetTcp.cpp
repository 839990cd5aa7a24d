/*
 * Turns the kernel's text tables into KernelSocket records. readListening reads the two files one
 * after the other and hands each text to parse, which splits it into lines and words and has
 * parseLocal decode the address column. A line that doesn't fit throws out of the whole read, so
 * callers get a complete list or an error. No state is kept between calls.
 */
#include "SocketTable/ProcNetTcp.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "Processes/ProcFiles.h"
#include "Support/FileReading.h"

namespace lanternfig::ProcNetTcp {

namespace {

constexpr std::string_view listenState = "0A";

using ProcFiles::number;

template <typename T>
std::optional<T> hex(std::string_view text) {
    return number<T>(text, 16);
}

// "0100007F:0BB8": the address as 32-bit words the kernel printed in host
// order, then the port.
bool parseLocal(std::string_view text, int family, KernelSocket& socket) {
    // Two hex digits per byte; the 5 extra characters are the colon and a four-digit port, so
    // 0100007F:0BB8 has 8 + 5 = 13.
    const std::size_t digits = family == AF_INET ? 8 : 32;
    if (text.size() != digits + 5 || text[digits] != ':') return false;
    for (std::size_t word = 0; word < digits / 8; ++word) {
        auto value = hex<std::uint32_t>(text.substr(word * 8, 8));
        if (!value) return false;
        // Copying the word in host order restores the bytes as they lay in memory: on a
        // little-endian machine 0100007F becomes 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(socket.address.data() + word * 4, &*value, 4);
    }
    auto port = hex<std::uint16_t>(text.substr(digits + 1));
    if (!port) return false;
    socket.port = *port;
    return true;
}

}  // namespace

std::vector<KernelSocket> parse(std::string_view text, int family) {
    const std::string file = family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    std::vector<KernelSocket> sockets;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        auto f = ProcFiles::words(line);
        if (lineNumber == 1) {
            if (f.empty() || f[0] != "sl") throw SocketTableError::malformed(file + " has no header line");
            continue;
        }
        if (f.empty()) continue;
        auto bad = [&] { return SocketTableError::malformed("bad line " + std::to_string(lineNumber) + " of " + file); };
        // sl local remote st tx:rx tr:when retransmits uid timeout inode ...
        if (f.size() < 10) throw bad();
        KernelSocket socket;
        socket.family = family;
        // Checked before the state filter, so a damaged line throws even when its socket isn't
        // listening.
        if (!parseLocal(f[1], family, socket) || f[3].size() != 2 || !hex<std::uint8_t>(f[3])) throw bad();
        auto uid = number<std::uint32_t>(f[7], 10);
        auto inode = number<std::uint64_t>(f[9], 10);
        if (!uid || !inode) throw bad();
        if (f[3] != listenState || socket.port == 0) continue;
        socket.uid = *uid;
        socket.inode = *inode;
        sockets.push_back(socket);
    }
    if (lineNumber == 0) throw SocketTableError::malformed(file + " has no header line");
    return sockets;
}

std::vector<KernelSocket> readListening() {
    int error = 0;
    auto v4 = tryReadFile("/proc/net/tcp", ReadLimit::procFile, &error);
    if (!v4) throw SocketTableError::unreadable(error, "read(/proc/net/tcp)");
    auto sockets = parse(*v4, AF_INET);
    auto v6 = tryReadFile("/proc/net/tcp6", ReadLimit::procFile, &error);
    if (!v6) {
        // Only a missing file means no IPv6; any other error fails the read, since the IPv4 list
        // alone would look complete.
        if (error == ENOENT) return sockets;
        throw SocketTableError::unreadable(error, "read(/proc/net/tcp6)");
    }
    auto more = parse(*v6, AF_INET6);
    sockets.insert(sockets.end(), more.begin(), more.end());
    return sockets;
}

}  // namespace lanternfig::ProcNetTcp
