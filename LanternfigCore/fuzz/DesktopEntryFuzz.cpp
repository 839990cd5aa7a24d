// Autostart entries are files the user or other programs may have edited; the
// reader must take any text, and what it reads must write back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Support/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lanternfig;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const auto& [key, value] : DesktopEntry::mainGroup(text)) {
        if (key.empty() || key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
    }
    if (auto arguments = DesktopEntry::parseExec(text)) {
        if (arguments->empty()) std::abort();
        std::string written = DesktopEntry::execValue(*arguments);
        if (written.find('\n') != std::string::npos) std::abort();
        if (DesktopEntry::parseExec(written) != arguments) std::abort();
    }
    if (DesktopEntry::unescapeValue(DesktopEntry::escapeValue(text)) != text) std::abort();
    return 0;
}
