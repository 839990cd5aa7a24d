// Any text as the inside of a body's JSON string: every set of instructions
// the processor has reads it alike, and when the direct reader takes it, the
// general way (a JSON string, then strict Base64) reads the same characters
// to the same bytes, so the two ways never disagree about what a peer sent.
// Any bytes as a body: the direct writer makes exactly the general writer's
// characters with every set, and they read back to the bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "Support/Base64.h"
#include "Support/JsonBase64.h"
#include "Support/SyncCoding.h"

using namespace lanternfig;
using JsonBase64::Instructions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto direct = JsonBase64::decodeUntilQuote(text, Instructions::scalar);
    for (Instructions set : {Instructions::ssse3, Instructions::avx2, Instructions::avx512}) {
        if (set > JsonBase64::bestInstructions()) break;
        const auto other = JsonBase64::decodeUntilQuote(text, set);
        if (other.has_value() != direct.has_value()) std::abort();
        if (other && (other->bytes != direct->bytes || other->length != direct->length)) std::abort();
    }
    if (direct) {
        if (direct->length >= text.size() || text[direct->length] != '"') std::abort();
        Json general;
        try {
            general = SyncCoding::decode("\"" + std::string(text.substr(0, direct->length)) + "\"");
        } catch (const DecodingError&) {
            std::abort();
        }
        if (!general.is_string()) std::abort();
        auto bytes = Base64::decode(general.get<std::string>());
        if (!bytes || *bytes != direct->bytes) std::abort();
    }

    std::span<const std::uint8_t> bytes(data, size);
    const std::string expected = SyncCoding::encode(SyncCoding::encodeBytes(bytes));
    for (Instructions set : {Instructions::scalar, Instructions::ssse3, Instructions::avx2, Instructions::avx512}) {
        if (set > JsonBase64::bestInstructions()) break;
        std::string written(JsonBase64::maxEncodedSize(size), '\0');
        written.resize(static_cast<std::size_t>(JsonBase64::encode(bytes, written.data(), set) - written.data()));
        if (expected != "\"" + written + "\"") std::abort();
        auto back = JsonBase64::decodeUntilQuote(written + "\"", set);
        if (!back || back->length != written.size() || !std::equal(back->bytes.begin(), back->bytes.end(), data, data + size)) {
            std::abort();
        }
    }
    return 0;
}
