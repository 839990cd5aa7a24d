// Sealing and opening 32 KiB bodies, the size of a full tunnel frame, on one
// thread: MB/s per core, nonce drawing, associated data and allocation
// included. The reference is OpenSSL's own figure for the bare cipher at the
// same block size, `openssl speed -evp aes-256-gcm -bytes 32768` (and with
// -decrypt for opening), run here in the same run. Target: each at least 0.8
// of OpenSSL's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Sync/Crypto/SealedChannel.h"
#include "testing/ChildProcess.h"

using namespace lanternfig;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t bodySize = 32 * 1024;
constexpr double measureSeconds = 2.0;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `step` repeatedly for about measureSeconds; returns plaintext MB/s.
template <typename Step>
double megabytesPerSecond(Step step) {
    for (int i = 0; i < 200; ++i) step();  // warm-up
    std::size_t rounds = 0;
    auto start = Clock::now();
    Clock::duration elapsed{};
    do {
        for (int i = 0; i < 100; ++i) step();
        rounds += 100;
        elapsed = Clock::now() - start;
    } while (seconds(elapsed) < measureSeconds);
    return static_cast<double>(rounds * bodySize) / 1e6 / seconds(elapsed);
}

// Bytes per second from `openssl speed -mr`: the line "+F:<n>:AES-256-GCM:<rate>".
std::optional<double> opensslSpeed(bool decrypt) {
    std::vector<std::string> argv{"/usr/bin/openssl", "speed", "-mr", "-seconds", "2", "-bytes", "32768",
                                  "-evp", "aes-256-gcm"};
    if (decrypt) argv.push_back("-decrypt");
    std::string text;
    try {
        // Progress lines come on standard error; only the "+F:" line counts.
        auto speed = testing::ChildProcess::start(argv, {.captureStderr = true});
        text = speed.readAll();
        if (speed.wait() != 0) return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    auto at = text.find("AES-256-GCM:", text.find("+F:"));
    if (text.find("+F:") == std::string::npos || at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + 12, nullptr);
}

}  // namespace

int main() {
    const Bytes key(SealedChannel::keySize, 0x5C);
    const Bytes aad = SealedChannel::aad(SyncEnvelope::Kind::tunnelData, "0123456789abcdef0123456789abcdef",
                                         std::string("fedcba9876543210fedcba9876543210"));
    const Bytes body(bodySize, 0xA5);
    const Bytes sealed = *SealedChannel::seal(body, key, aad);

    double sealRate = megabytesPerSecond([&] {
        if (!SealedChannel::seal(body, key, aad)) std::abort();
    });
    double openRate = megabytesPerSecond([&] {
        if (!SealedChannel::open(sealed, key, aad)) std::abort();
    });
    std::printf("32 KiB bodies, one thread: seal %8.0f MB/s, open %8.0f MB/s\n", sealRate, openRate);

    auto encryptRef = opensslSpeed(false), decryptRef = opensslSpeed(true);
    if (!encryptRef || !decryptRef) {
        std::printf("openssl speed -evp aes-256-gcm could not be run: no reference, no verdict\n");
        return 1;
    }
    double sealRatio = sealRate / (*encryptRef / 1e6), openRatio = openRate / (*decryptRef / 1e6);
    std::printf("openssl speed -evp aes-256-gcm -bytes 32768: encrypt %8.0f MB/s, decrypt %8.0f MB/s\n",
                *encryptRef / 1e6, *decryptRef / 1e6);
    bool met = sealRatio >= 0.8 && openRatio >= 0.8;
    std::printf("ratio seal %.2f, open %.2f (target: each at least 0.8) %s\n", sealRatio, openRatio, met ? "OK" : "MISSED");
    return met ? 0 : 1;
}
