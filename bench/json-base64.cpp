// Writing and reading the Base64 text of a full tunnel frame's sealed body
// (32 KiB and the seal's 28 bytes, every "/" written "\/" as in every
// envelope) on one thread, with each set of instructions the processor has:
// median microseconds per body and MB/s of body. Sixteen random bodies are
// taken in turn, as a tunnel's frames come: one body coded over and over lets
// the processor's branch predictor learn where its slashes are, which no real
// frame allows, and flatters branchy code. The text is read with the rest of
// an envelope after its closing quote, as the envelope reader hands it over.
// Reference in the same run: the general way the direct coding spares the
// envelopes (a JSON string, then strict Base64). Target: with the best set,
// each at most 4 µs per body.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Base64.h"
#include "Support/JsonBase64.h"
#include "Support/SyncCoding.h"
#include "Sync/Crypto/SealedChannel.h"

using namespace lanternfig;
using Clock = std::chrono::steady_clock;
using JsonBase64::Instructions;

namespace {

constexpr std::size_t bodySize = 32 * 1024 + SealedChannel::overhead;
constexpr int bodyCount = 16;
constexpr double targetMicroseconds = 4.0;

// Median over rounds of the microseconds one call of `step` takes; each
// round runs every body a few times.
double medianMicroseconds(const std::function<void(int)>& step) {
    for (int i = 0; i < 4 * bodyCount; ++i) step(i % bodyCount);  // warm-up
    std::vector<double> rounds;
    for (int round = 0; round < 41; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < 8 * bodyCount; ++i) step(i % bodyCount);
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (8 * bodyCount));
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

void print(std::string_view name, double write, double read) {
    const double megabytes = static_cast<double>(bodySize) / 1e6;
    std::printf("%-12.*s write %6.2f us (%6.0f MB/s)   read %6.2f us (%6.0f MB/s)\n", static_cast<int>(name.size()),
                name.data(), write, megabytes / (write / 1e6), read, megabytes / (read / 1e6));
}

}  // namespace

int main() {
    std::mt19937 random(49);
    std::vector<std::vector<std::uint8_t>> bodies(bodyCount, std::vector<std::uint8_t>(bodySize));
    std::vector<std::string> texts;  // the body's text, its closing quote and the rest of an envelope
    for (auto& body : bodies) {
        for (auto& byte : body) byte = static_cast<std::uint8_t>(random());
        const std::string written = SyncCoding::encode(SyncCoding::encodeBytes(body));  // "..."
        texts.push_back(written.substr(1) +
                        R"(,"from":"0123456789abcdef0123456789abcdef","id":"5f0c6a4e-8d3b-4c2a-9e1f-3b7d2c9a8e61",)"
                        R"("kind":"tunnelData","sentAt":1767225600000,"to":"fedcba9876543210fedcba9876543210"})");
    }
    std::string out(JsonBase64::maxEncodedSize(bodySize), '\0');
    volatile std::size_t sink = 0;

    std::printf("%zu-byte bodies (a full tunnel frame), %d in turn, one thread, median per body:\n", bodySize,
                bodyCount);
    double bestWrite = 0, bestRead = 0;
    for (Instructions set : {Instructions::scalar, Instructions::ssse3, Instructions::avx2, Instructions::avx512}) {
        if (set > JsonBase64::bestInstructions()) {
            const std::string_view name = JsonBase64::nameOf(set);
            std::printf("%-12.*s not measured: this processor lacks it\n", static_cast<int>(name.size()), name.data());
            continue;
        }
        bestWrite = medianMicroseconds([&](int i) { sink = JsonBase64::encode(bodies[i], out.data(), set) - out.data(); });
        bestRead = medianMicroseconds([&](int i) { sink = JsonBase64::decodeUntilQuote(texts[i], set)->bytes.size(); });
        print(JsonBase64::nameOf(set), bestWrite, bestRead);
    }
    const double generalWrite = medianMicroseconds([&](int i) {
        sink = SyncCoding::encode(SyncCoding::encodeBytes(bodies[i])).size();
    });
    const double generalRead = medianMicroseconds([&](int i) {
        const std::string text = "\"" + texts[i].substr(0, texts[i].find('"') + 1);
        sink = Base64::decode(SyncCoding::decode(text).get<std::string>())->size();
    });
    print("general way", generalWrite, generalRead);
    const bool met = bestWrite <= targetMicroseconds && bestRead <= targetMicroseconds;
    const std::string_view best = JsonBase64::nameOf(JsonBase64::bestInstructions());
    std::printf("best set (%.*s): write %.2f us, read %.2f us (target: each at most %.0f us) %s\n",
                static_cast<int>(best.size()), best.data(), bestWrite, bestRead, targetMicroseconds,
                met ? "OK" : "MISSED");
    return met ? 0 : 1;
}
