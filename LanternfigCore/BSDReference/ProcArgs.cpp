/*
 * Splits a flat byte block into a path and its arguments with one moving position. The count is
 * checked before any text is read, and the path and its padding must be passed before the
 * arguments can be found.
 */
#include "BSDReference/ProcArgs.h"

#include <cstring>
#include <string_view>

#include "Support/Utf8.h"

namespace lanternfig::BSDReference {

std::optional<ArgumentVector> parseProcArgs(std::span<const std::uint8_t> area) {
    if (area.size() <= 4) return std::nullopt;
    std::int32_t argc = 0;
    std::memcpy(&argc, area.data(), sizeof argc);
    if (argc < 0 || argc > 4095) return std::nullopt;

    const std::string_view bytes(reinterpret_cast<const char*>(area.data()), area.size());
    // The next text from `pos` up to a NUL or the end; `pos` moves past the NUL.
    auto take = [&](std::size_t& pos) {
        std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string text = decodeUtf8Lenient(bytes.substr(pos, end - pos));
        // After a text without a NUL this lies one past the end, where `substr` would throw; the
        // loop conditions below stop first.
        pos = end + 1;
        return text;
    };

    std::size_t pos = 4;
    ArgumentVector result;
    result.executablePath = take(pos);
    while (pos < bytes.size() && bytes[pos] == '\0') ++pos;
    for (std::int32_t i = 0; i < argc && pos < bytes.size(); ++i) result.arguments.push_back(take(pos));
    return result;
}

}  // namespace lanternfig::BSDReference
