/*
 * Rewrites one settings file without end from two sets of 2000 servers on ports 1000 to 2999,
 * whose differing name prefixes leave the sets no key in common.
 */
#include "Settings/SettingsWriterChild.h"

#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"

namespace lanternfig::SettingsWriterChild {

std::set<SharedServerKey> servers(int variant) {
    std::set<SharedServerKey> keys;
    for (std::uint16_t port = 1000; port < 3000; ++port) {
        keys.insert({port, (variant == 0 ? "first-" : "second-") + std::to_string(port)});
    }
    return keys;
}

int run(const char* file) {
    SettingsStore store(std::make_unique<SettingsFile>(file));
    for (int i = 0;; i = 1 - i) store.setSharedServers(servers(i));
}

}  // namespace lanternfig::SettingsWriterChild
