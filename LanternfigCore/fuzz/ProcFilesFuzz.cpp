// The /proc record readers and the lenient UTF-8 decoder on arbitrary bytes.
// Decoded text must be valid UTF-8, so decoding it again changes nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "Processes/ProcFiles.h"
#include "Support/Utf8.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = decodeUtf8Lenient(bytes);
    if (decodeUtf8Lenient(text) != text) __builtin_trap();
    if (auto stat = ProcFiles::parseStat(bytes)) {
        if (decodeUtf8Lenient(stat->name) != stat->name) __builtin_trap();
    }
    ProcFiles::parseStatusUid(bytes);
    ProcFiles::parseBootTime(bytes);
    ProcFiles::socketInode(bytes);
    for (const auto& argument : ProcFiles::parseCommandLine(bytes)) {
        if (argument.find('\0') != std::string::npos) __builtin_trap();
    }
    return 0;
}
