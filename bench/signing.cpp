// P-256 signing as the sync protocol uses it: sign and verify one 4 KiB
// snapshot payload (median per operation, key import and SHA-256 included),
// and decode and open 1,000 signed stop commands. The reference is OpenSSL's
// own figure for the bare primitive, `openssl speed ecdsap256`, run here on
// the same machine at the same time. Target: verify at most 1.5 x OpenSSL's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Support/SyncCoding.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Crypto/SignatureCheck.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Messages/SyncSnapshot.h"

extern char** environ;
using namespace lanternfig;
using Clock = std::chrono::steady_clock;

namespace {

// Counts in fractional microseconds, so an operation of 48.7 us is not rounded to 48.
double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Takes its own copy, so the caller's samples keep their order. The list must not be empty. For an
// even count it picks the upper of the two middle values: 1,000 samples give index 500, the 501st
// smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

SyncSnapshot snapshotOfAbout4KiB() {
    SyncSnapshot s;
    s.macID = "b18b86ce1389e46de87aa4a5131ce83c";
    s.macName = "Studio";
    s.hostName = "studio.local";
    s.generatedAt = Timestamp::fromSeconds(1700000000.5);
    s.sequence = 1700000000500;
    s.canStopServers = true;
    // The whole snapshot is encoded again before each added server, so the loop stops at the first
    // size of 4096 bytes or more. The payload is therefore never below 4 KiB and exceeds it by
    // less than one server entry. This repeated encoding happens before any clock starts.
    for (int i = 0; SyncCoding::encode(toJson(s)).size() < 4096; ++i) {
        ServerSnapshot server;
        char id[17];
        // Sixteen hex digits and the terminating zero fill the 17 bytes exactly; i = 1 gives
        // 000000005eed0001.
        std::snprintf(id, sizeof id, "%016x", 0x5eed0000 + i);
        server.id = id;
        server.port = static_cast<std::uint16_t>(3000 + i);
        server.providerName = "Vite";
        server.pid = 4000 + i;
        server.processName = "node";
        s.servers.push_back(server);
    }
    return s;
}

// Signs and verifications per second of `openssl speed -mr ecdsap256`.
std::optional<std::pair<double, double>> opensslSpeed() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The adddup2 action below makes a copy
    // on standard output without that flag, so this copy is the child's one write end.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"openssl", "speed", "-mr", "-seconds", "2", "ecdsap256", nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // End of file arrives once no write end is open, which is why the parent closed its own copy
    // before this loop. With that copy still open, the read would wait forever after openssl
    // exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // The child is waited for only after its output is drained: a child blocked on a full pipe
    // would never exit. Success is judged by the result line in the text.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // "+F4:<index>:256:<signs per second>:<verifications per second>"
    auto at = text.find("+F4:");
    if (at == std::string::npos) return std::nullopt;
    unsigned index = 0, bits = 0;
    double signs = 0, verifies = 0;
    // A line such as "+F4:0:256:40000.0:20000.0" gives 40000 signs and 20000 verifications per
    // second. All four fields must convert; index and bits are read only to get past them.
    if (std::sscanf(text.c_str() + at, "+F4:%u:%u:%lf:%lf", &index, &bits, &signs, &verifies) != 4) return std::nullopt;
    return std::make_pair(signs, verifies);
}

}  // namespace

// Exits with 0 only when the verify ratio meets the target. A missed target, a signature that does
// not verify and a missing reference all exit with 1.
int main() {
    SoftwareSigner mac = SoftwareSigner::generate();
    const Bytes macKey = mac.publicKey();
    const std::string payload = SyncCoding::encode(toJson(snapshotOfAbout4KiB()));
    // What is signed is the payload combined with its domain, not the bare payload. It is built
    // once here, so the loops below time neither the encoding nor this step.
    const Bytes input = SyncCoding::signingInput(SignedDomain::snapshot, bytesOfText(payload));

    constexpr int rounds = 1000;
    std::vector<double> signMicros, verifyMicros;
    Bytes signature;
    // The first 50 of the 1,050 rounds warm up caches and lazy set-up and are not recorded, which
    // leaves 1,000 samples. The signature of the last round is the one verified below.
    for (int i = 0; i < rounds + 50; ++i) {
        auto start = Clock::now();
        signature = mac.sign(input);
        if (i >= 50) signMicros.push_back(microsSince(start));
    }
    for (int i = 0; i < rounds + 50; ++i) {
        auto start = Clock::now();
        bool valid = SignatureCheck::isValid(signature, input, macKey);
        if (i >= 50) verifyMicros.push_back(microsSince(start));
        // Checked after the sample is taken, so the test adds nothing to the measured time.
        if (!valid) {
            std::fprintf(stderr, "a fresh signature did not verify\n");
            return 1;
        }
    }

    SoftwareSigner phone = SoftwareSigner::generate();
    const Bytes phoneKey = phone.publicKey();
    const std::string phoneID = DeviceInfo::deriveID(phoneKey);
    std::vector<std::string> wire;
    // All commands are signed and encoded before the clock starts, so the timing below covers only
    // the receiving side. Each has an id of its own, C0 to C999.
    for (int i = 0; i < rounds; ++i) {
        RemoteCommand command{"C" + std::to_string(i), phoneID, "b18b86ce1389e46de87aa4a5131ce83c", "00112233aabbccdd", false,
                              Timestamp::fromSeconds(1700000000), Timestamp::fromSeconds(1700000060)};
        wire.push_back(encodeSignedMessage(SignedMessage::sign(command, SignedDomain::command, phoneID, phone)));
    }
    auto openStart = Clock::now();
    for (const auto& text : wire) {
        decodeSignedMessage(text).open(SignedDomain::command, phoneKey, remoteCommandFromJson);
    }
    double openMillis = microsSince(openStart) / 1000.0;

    double signMedian = median(signMicros), verifyMedian = median(verifyMicros);
    std::printf("4 KiB snapshot payload (%zu bytes): sign median %.1f us, verify median %.1f us\n", payload.size(),
                signMedian, verifyMedian);
    std::printf("open %d signed commands (decode, verify, decode payload): %.1f ms, %.1f us each\n", rounds,
                openMillis, openMillis * 1000.0 / rounds);

    // Runs after the timed loops and returns once openssl has exited, so the two do not compete
    // for the processor.
    auto reference = opensslSpeed();
    if (!reference) {
        std::printf("openssl speed ecdsap256 could not be run: no reference, no verdict\n");
        return 1;
    }
    // Turns a rate into a time per operation: 20000 verifications per second are 1e6 / 20000 = 50
    // us. A verify median of 60 us then gives a ratio of 1.2, which meets the target.
    double refSign = 1e6 / reference->first, refVerify = 1e6 / reference->second;
    double ratio = verifyMedian / refVerify;
    std::printf("openssl speed ecdsap256: sign %.1f us, verify %.1f us (bare primitive over a digest)\n", refSign,
                refVerify);
    std::printf("ratio sign %.2f, verify %.2f (target: verify at most 1.5) %s\n", signMedian / refSign, ratio,
                ratio <= 1.5 ? "OK" : "MISSED");
    return ratio <= 1.5 ? 0 : 1;
}
