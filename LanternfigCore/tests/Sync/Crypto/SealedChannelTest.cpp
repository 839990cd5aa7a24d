// The sealed body of paired traffic: AES-256-GCM known answers from the
// McGrew-Viega test cases with a 256-bit key (13 to 16), the layout nonce,
// ciphertext, tag, and every way a body must fail to open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "Sync/Crypto/SealedChannel.h"
#include "testing/Hex.h"

namespace lanternfig {
namespace {

using testing::fromHex;
using SealKind = SyncEnvelope::Kind;

// Appends the parts in list order, and an empty part adds nothing. The tests use it to lay out a
// body by hand and to put a separately opened head back before its rest.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Rows are filled by position, and the six byte fields share one type, so two swapped values would
// still compile. Keep the order key, nonce, plaintext, associated data, ciphertext, tag.
struct GcmVector {
    const char* name;
    Bytes key, nonce, plaintext, aad, ciphertext, tag;
};

const Bytes vectorKey = fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const Bytes vectorNonce = fromHex("cafebabefacedbaddecaf888");
const Bytes vectorPlaintext = fromHex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
// Belongs to the whole 64-byte plaintext. Case 16 can reuse its first 60 bytes because GCM
// encrypts in counter mode: a shorter plaintext under the same key and nonce gives a prefix of the
// same ciphertext.
const Bytes vectorCiphertext = fromHex(
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");

std::vector<GcmVector> gcmVectors() {
    Bytes zeroKey(32, 0), zeroNonce(12, 0);
    return {
        {"case 13: empty plaintext", zeroKey, zeroNonce, {}, {}, {}, fromHex("530f8afbc74536b9a963b4f1c4cb738b")},
        {"case 14: one zero block", zeroKey, zeroNonce, Bytes(16, 0), {}, fromHex("cea7403d4d606b6e074ec5d3baf39d18"),
         fromHex("d0d1c8a799996bf0265b98b5d48ab919")},
        {"case 15: four blocks, no associated data", vectorKey, vectorNonce, vectorPlaintext, {}, vectorCiphertext,
         fromHex("b094dac5d93471bdec1a502270e3cc6c")},
        {"case 16: 60 bytes with associated data", vectorKey, vectorNonce, Bytes(vectorPlaintext.begin(), vectorPlaintext.begin() + 60),
         fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         Bytes(vectorCiphertext.begin(), vectorCiphertext.begin() + 60), fromHex("76fc6ece0f4e1768cddf8853bb2d551b")},
    };
}

TEST(SealedChannel, OpensTheKnownAnswersLaidOutAsNonceCiphertextTag) {
    for (const auto& v : gcmVectors()) {
        SCOPED_TRACE(v.name);
        // Twelve bytes of nonce, the ciphertext, then sixteen of tag. Case 16 makes 12 + 60 + 16 =
        // 88 bytes.
        Bytes body = joined({v.nonce, v.ciphertext, v.tag});
        auto opened = SealedChannel::open(body, v.key, v.aad);
        // Stops the test before the dereference below, since a refused body comes back as an empty
        // optional.
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, v.plaintext);
        // Tag first or nonce last would not open.
        EXPECT_FALSE(SealedChannel::open(joined({v.tag, v.ciphertext, v.nonce}), v.key, v.aad));
    }
}

TEST(SealedChannel, SealsWithAFreshNonceEachTime) {
    const Bytes key(32, 0x42);
    const Bytes aad = SealedChannel::aad(SealKind::state, "M", std::string("P"));
    const Bytes plaintext = fromHex("00112233445566778899");
    std::set<Bytes> nonces;
    for (int i = 0; i < 64; ++i) {
        auto sealed = SealedChannel::seal(plaintext, key, aad);
        ASSERT_TRUE(sealed);
        // The 28 extra bytes are the 12-byte nonce and the 16-byte tag, so this 10-byte plaintext
        // seals to 38.
        ASSERT_EQ(sealed->size(), plaintext.size() + 28);
        nonces.insert(Bytes(sealed->begin(), sealed->begin() + 12));
        auto opened = SealedChannel::open(*sealed, key, aad);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plaintext);
    }
    // The set drops duplicates, so a single repeated nonce among the 64 seals would leave it
    // smaller.
    EXPECT_EQ(nonces.size(), 64u);
}

// Nonces are drawn in batches; a forked child must not seal with the
// parent's next ones, or both would use one nonce under one key.
TEST(SealedChannel, AForkedChildNeverReusesTheParentsNonces) {
    const Bytes key(32, 0x21);
    ASSERT_TRUE(SealedChannel::seal({}, key, {}));  // the parent's batch is drawn now
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, as a failed assertion recorded in its copy of the
    // process would not reach the parent. Leaving by _exit also skips the exit handlers and
    // buffered output inherited from the test runner.
    if (child == 0) {
        auto sealed = SealedChannel::seal({}, key, {});
        // Sends only the nonce, the first 12 bytes of the body. A refused seal short-circuits
        // before the dereference and turns into exit status 1.
        bool written = sealed && ::write(pipeEnds[1], sealed->data(), 12) == 12;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    Bytes childNonce(12);
    // The parent has closed its own write end by now. Otherwise a child that exits without writing
    // would leave this read waiting forever instead of returning 0.
    ssize_t got = ::read(pipeEnds[0], childNonce.data(), childNonce.size());
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, 12);
    // The first seal in the parent since the fork. Had both processes gone on with the same batch,
    // this nonce would equal the child's.
    auto parentSealed = SealedChannel::seal({}, key, {});
    ASSERT_TRUE(parentSealed);
    EXPECT_NE(Bytes(parentSealed->begin(), parentSealed->begin() + 12), childNonce);
}

TEST(SealedChannel, EmptyPlaintextSealsToExactly28BytesAndOpensEmpty) {
    const Bytes key(32, 7);
    auto sealed = SealedChannel::seal({}, key, SealedChannel::aad(SealKind::result, "P", std::nullopt));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 28u);
    auto opened = SealedChannel::open(*sealed, key, SealedChannel::aad(SealKind::result, "P", std::nullopt));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(SealedChannel, PartsSealAsTheirJoinedPlaintext) {
    // Cuts inside and on the cipher's 16-byte blocks, a tunnel frame's header
    // (29 bytes), and empty parts.
    const Bytes key(32, 9);
    const Bytes aad = SealedChannel::aad(SealKind::tunnelData, "P", std::string("M"));
    // Each list holds ascending offsets into the 64-byte plaintext. An empty list gives one whole
    // part, {0} an empty first part and {64} an empty last one; {3, 29, 30, 47} gives parts of 3,
    // 26, 1, 17 and 17 bytes.
    const std::vector<std::vector<std::size_t>> cutsList = {{}, {0}, {1}, {15}, {16}, {17}, {29}, {64}, {0, 64}, {3, 29, 30, 47}};
    for (const auto& cuts : cutsList) {
        std::vector<ByteView> parts;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            // The offsets must not descend: cut - from is unsigned and would wrap to a huge
            // length.
            parts.push_back(ByteView(vectorPlaintext).subspan(from, cut - from));
            from = cut;
        }
        // What follows the last cut, so the parts together cover the whole plaintext even when
        // there are no cuts.
        parts.push_back(ByteView(vectorPlaintext).subspan(from));
        auto sealed = SealedChannel::sealParts(parts, key, aad);
        ASSERT_TRUE(sealed) << cuts.size();
        EXPECT_EQ(sealed->size(), vectorPlaintext.size() + SealedChannel::overhead);
        EXPECT_EQ(SealedChannel::open(*sealed, key, aad), vectorPlaintext) << cuts.size();
    }
    // The key length rule holds for sealing in parts too: 31 bytes give no body.
    EXPECT_FALSE(SealedChannel::sealParts(std::vector<ByteView>{vectorPlaintext}, Bytes(31, 9), aad));
}

TEST(SealedChannel, AHeadOpensApartFromTheRestAndNeitherIsHandedOutWhenTheBodyIsForged) {
    // Heads inside and on the cipher's 16-byte blocks, a tunnel frame's
    // header (29 bytes), the whole plaintext, and one byte more than it.
    const Bytes key(32, 5);
    const Bytes aad = SealedChannel::aad(SealKind::tunnelData, "P", std::string("M"));
    Bytes plaintext(100);
    // Reduced to a byte, i * 7 + 1 takes a different value for each of the 100 positions, so bytes
    // out of place show up. For example, i = 37 gives 260, stored as 4.
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes sealed = *SealedChannel::seal(plaintext, key, aad);
    for (std::size_t headSize : {0, 1, 15, 16, 17, 29, 99, 100}) {
        // The caller's buffer sets the head's size, and the call fills it in place. The filler is
        // there to be overwritten.
        Bytes head(headSize, 0xCC);
        auto rest = SealedChannel::openWithHead(sealed, key, aad, head);
        ASSERT_TRUE(rest) << headSize;
        EXPECT_EQ(joined({head, *rest}), plaintext) << headSize;

        Bytes forged = sealed;
        // Only the tag changes, so the ciphertext is still the right one and nothing but
        // authentication can refuse it.
        forged.back() ^= 0x01;
        EXPECT_FALSE(SealedChannel::openWithHead(forged, key, aad, head)) << headSize;
        // The head still held real plaintext from the successful open above, so these zeros must
        // come from the refused call.
        EXPECT_EQ(head, Bytes(headSize, 0)) << "a forgery's head is wiped, " << headSize;
    }
    // The sealed body carries 100 bytes of plaintext, one fewer than this head asks for. The call
    // refuses although the body is genuine, and still zeroes the whole buffer.
    Bytes tooLong(101, 0xCC);
    EXPECT_FALSE(SealedChannel::openWithHead(sealed, key, aad, tooLong));
    EXPECT_EQ(tooLong, Bytes(101, 0));
}

TEST(SealedChannel, EveryByteOfNonceCiphertextTagAndAadMatters) {
    const Bytes key(32, 0x33);
    const Bytes aad = SealedChannel::aad(SealKind::tunnelData, "mac-id", std::string("phone-id"));
    const Bytes plaintext(40, 0xA5);
    const Bytes sealed = *SealedChannel::seal(plaintext, key, aad);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // The lowest and the highest bit of each byte. With 40 bytes of plaintext the body has 68
        // bytes, which makes 136 refusals.
        for (std::uint8_t flip : {0x01, 0x80}) {
            Bytes bent = sealed;
            bent[i] ^= flip;
            EXPECT_FALSE(SealedChannel::open(bent, key, aad)) << "byte " << i << " flipped by " << int(flip);
        }
    }
    for (std::size_t i = 0; i < aad.size(); ++i) {
        Bytes bent = aad;
        bent[i] ^= 0x01;
        EXPECT_FALSE(SealedChannel::open(sealed, key, bent)) << "associated data byte " << i;
    }
    Bytes otherKey = key;
    otherKey[31] ^= 0x01;
    EXPECT_FALSE(SealedChannel::open(sealed, otherKey, aad));
    // This body of 67 bytes and the next one of 69 are both above the 28-byte minimum, so they are
    // not refused for being too short.
    EXPECT_FALSE(SealedChannel::open(Bytes(sealed.begin(), sealed.end() - 1), key, aad)) << "tag cut short";
    Bytes longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(SealedChannel::open(longer, key, aad)) << "a byte appended";
    // The unchanged inputs still open, which shows that the refusals above come from the changes.
    EXPECT_TRUE(SealedChannel::open(sealed, key, aad));
}

TEST(SealedChannel, BodiesShorterThan28BytesNeverOpen) {
    const Bytes key(32, 0);
    // Case 13's body is 28 bytes and opens; any prefix of it is refused.
    const Bytes body = joined({Bytes(12, 0), fromHex("530f8afbc74536b9a963b4f1c4cb738b")});
    ASSERT_TRUE(SealedChannel::open(body, key, {}));
    // Runs from the empty view up to 27 bytes, where just the last byte of the tag is missing.
    for (std::size_t n = 0; n < 28; ++n) {
        EXPECT_FALSE(SealedChannel::open(ByteView(body).first(n), key, {})) << n << " bytes";
    }
}

TEST(SealedChannel, KeysOfAnyLengthButThirtyTwoAreRefused) {
    // A 16-byte key would be valid for AES-128, yet it is refused like the others. The failure is
    // an empty result, not an exception.
    for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
        Bytes key(size, 1);
        EXPECT_FALSE(SealedChannel::seal(Bytes{1, 2, 3}, key, {})) << size;
        EXPECT_FALSE(SealedChannel::open(Bytes(40, 0), key, {})) << size;
    }
}

TEST(SealedChannel, AssociatedDataNamesKindSenderAndRecipient) {
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    EXPECT_EQ(text(SealedChannel::aad(SealKind::state, "M", std::string("P"))), "state|M|P");
    EXPECT_EQ(text(SealedChannel::aad(SealKind::tunnelData, "P", std::string("M"))), "tunnelData|P|M");
    EXPECT_EQ(text(SealedChannel::aad(SealKind::revoke, "M", std::nullopt)), "revoke|M|*");
    // A missing recipient and a recipient spelled "*" give identical bytes, so the associated data
    // cannot tell them apart.
    EXPECT_EQ(SealedChannel::aad(SealKind::revoke, "M", std::nullopt), SealedChannel::aad(SealKind::revoke, "M", std::string("*")));
    // This overload takes the kind, sender and recipient from the envelope; its id and time do not
    // enter the result.
    SyncEnvelope envelope{"ID", SealKind::command, "P", std::string("M"), {}, Timestamp::fromSeconds(0)};
    EXPECT_EQ(text(SealedChannel::aad(envelope)), "command|P|M");
}

TEST(SealedChannel, ABodyOpensOnlyInTheEnvelopeItWasSealedFor) {
    const Bytes key(32, 0x5C);
    const Bytes body = *SealedChannel::seal(fromHex("7b7d"), key, SealedChannel::aad(SealKind::state, "M", std::string("P")));
    struct Case {
        const char* name;
        Bytes aad;
        bool opens;
    };
    // Each refused row but the swapped one and the last changes a single field, so each field is
    // shown to count by itself. The swap shows that the order of the two names counts as well.
    const Case cases[] = {
        {"as sealed", SealedChannel::aad(SealKind::state, "M", std::string("P")), true},
        {"another kind", SealedChannel::aad(SealKind::result, "M", std::string("P")), false},
        {"sender and recipient swapped", SealedChannel::aad(SealKind::state, "P", std::string("M")), false},
        {"another sender", SealedChannel::aad(SealKind::state, "X", std::string("P")), false},
        {"another recipient", SealedChannel::aad(SealKind::state, "M", std::string("X")), false},
        {"no recipient", SealedChannel::aad(SealKind::state, "M", std::nullopt), false},
        {"no associated data", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SealedChannel::open(body, key, c.aad).has_value(), c.opens) << c.name;
    }
}

// Threads seal and open at once with one key: every body opens, and no
// nonce appears twice across threads.
TEST(SealedChannelConcurrency, ThreadsNeverShareANonce) {
    const Bytes key(32, 0x77);
    const Bytes aad = SealedChannel::aad(SealKind::tunnelData, "M", std::string("P"));
    constexpr int threadCount = 4, perThread = 500;
    // Sized before the threads start, and each thread touches only its own slot here and in
    // failures, so no lock is needed.
    std::vector<std::vector<Bytes>> nonces(threadCount);
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Differs from thread to thread, so a body mixed up between threads would open to the
            // wrong bytes and be counted.
            const Bytes plaintext(100, static_cast<std::uint8_t>(t));
            for (int i = 0; i < perThread; ++i) {
                auto sealed = SealedChannel::seal(plaintext, key, aad);
                auto opened = sealed ? SealedChannel::open(*sealed, key, aad) : std::nullopt;
                if (!opened || *opened != plaintext) {
                    ++failures[t];
                    // A failed round also leaves its nonce out, so the count of distinct nonces
                    // falls short too.
                    continue;
                }
                nonces[t].emplace_back(sealed->begin(), sealed->begin() + 12);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<Bytes> distinct;
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        distinct.insert(nonces[t].begin(), nonces[t].end());
    }
    // Four threads with 500 seals each must leave 2000 distinct nonces; merging the lists into one
    // set reveals a repeat within a thread or between two.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount * perThread));
}

}  // namespace
}  // namespace lanternfig
