// Any bytes as the trusted-devices file: reading never crashes, never keeps a
// record whose id is not its key's or a second record of one id, and what it
// keeps is written back as a file that reads to the same records.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "Sync/Trust/TrustedDevice.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto devices = TrustFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!devices) return 0;
    std::set<std::string> ids;
    for (const auto& device : *devices) {
        if (!device.info.isConsistent() || !ids.insert(device.info.id).second) std::abort();
    }
    std::string once = TrustFile::encode(*devices);
    auto again = TrustFile::parse(once);
    if (!again || again->size() != devices->size() || TrustFile::encode(*again) != once) std::abort();
    return 0;
}
