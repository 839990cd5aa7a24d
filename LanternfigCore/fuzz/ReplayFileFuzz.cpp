// Any bytes as the used-commands file: reading never crashes, and what it
// reads is written back as a file that reads to the same ids and dates.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Sync/Trust/ReplayFile.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = ReplayFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!entries) return 0;
    std::string once = ReplayFile::encode(*entries);
    auto again = ReplayFile::parse(once);
    if (!again || again->size() != entries->size() || ReplayFile::encode(*again) != once) std::abort();
    return 0;
}
