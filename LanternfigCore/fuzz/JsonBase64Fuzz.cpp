// Any text as the inside of a body's JSON string: when the direct reader
// takes it, the general way (a JSON string, then strict Base64) reads the
// same characters to the same bytes, so the two ways never disagree about
// what a peer sent. Any bytes as a body: the direct writer makes exactly the
// general writer's characters, and they read back to the bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "Support/Base64.h"
#include "Support/JsonBase64.h"
#include "Support/SyncCoding.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto direct = JsonBase64::decodeUntilQuote(text)) {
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
    std::string written(JsonBase64::maxEncodedSize(size), '\0');
    written.resize(static_cast<std::size_t>(JsonBase64::encode(bytes, written.data()) - written.data()));
    if (SyncCoding::encode(SyncCoding::encodeBytes(bytes)) != "\"" + written + "\"") std::abort();
    auto back = JsonBase64::decodeUntilQuote(written + "\"");
    if (!back || back->length != written.size() || !std::equal(back->bytes.begin(), back->bytes.end(), data, data + size)) {
        std::abort();
    }
    return 0;
}
