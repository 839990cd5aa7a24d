// Pairs one device after another into a trust store file until killed, so a
// test can kill it in the middle of a write: lanternfig-trust-store-writer FILE.
// Prints "ready" once the first record is on disk. Stops by itself after 20 s.
#include <chrono>
#include <cstdio>

#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Crypto/SoftwareSigner.h"

using namespace lanternfig;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FileTrustStore store(argv[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::uint32_t i = 1; std::chrono::steady_clock::now() < deadline; ++i) {
        Bytes scalar(32, 0);
        for (int b = 0; b < 4; ++b) scalar[31 - b] = static_cast<std::uint8_t>(i >> (8 * b));
        SoftwareSigner key = SoftwareSigner::fromRawRepresentation(scalar);
        store.add(DeviceInfo::make("device " + std::to_string(i), DeviceRole::phone, key.publicKey()),
                  Timestamp::fromSeconds(i));
        if (i == 1) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
