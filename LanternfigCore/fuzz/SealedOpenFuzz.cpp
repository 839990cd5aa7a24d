// Any bytes as a sealed body from a peer: opening never crashes and never
// opens what the fuzzer made up without the key. The same bytes sealed as a
// plaintext open to themselves, and not once one bit of the body or the
// associated data is changed.
#include <cstdint>
#include <cstdlib>

#include "Sync/Crypto/SealedChannel.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The corpus's valid body was sealed under this key and associated data.
    static const Bytes key(SealedChannel::keySize, 0x5C);
    static const Bytes aad = SealedChannel::aad(SyncEnvelope::Kind::tunnelData, "M", std::string("P"));
    ByteView input(data, size);

    auto opened = SealedChannel::open(input, key, aad);
    if (opened && opened->size() + SealedChannel::overhead != size) std::abort();
    if (size < SealedChannel::overhead && opened) std::abort();

    auto sealed = SealedChannel::seal(input, key, aad);
    if (!sealed || sealed->size() != size + SealedChannel::overhead) std::abort();
    auto back = SealedChannel::open(*sealed, key, aad);
    if (!back || Bytes(input.begin(), input.end()) != *back) std::abort();

    std::size_t at = size ? data[0] % sealed->size() : 0;
    Bytes bent = *sealed;
    bent[at] ^= static_cast<std::uint8_t>(1u << (size ? data[size - 1] % 8 : 0));
    if (SealedChannel::open(bent, key, aad)) std::abort();
    Bytes otherAad = aad;
    otherAad[at % otherAad.size()] ^= 0x20;
    if (SealedChannel::open(*sealed, key, otherAad)) std::abort();
    return 0;
}
