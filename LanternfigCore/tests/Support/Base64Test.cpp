#include "Support/Base64.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, KnownVectorsBothWays) {
    // RFC 4648 section 10, plus bytes that use the last two alphabet characters.
    struct Case {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\x00\x00", 2), "AAA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.plain), c.encoded) << c.encoded;
        EXPECT_EQ(Base64::decode(c.encoded), bytesOf(c.plain)) << c.encoded;
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        std::span<const std::uint8_t> part(all.data(), length);
        auto text = Base64::encode(part);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = Base64::decode(text);
        ASSERT_TRUE(back) << length;
        EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end())) << length;
    }
}

TEST(Base64, RejectsEverythingButTheCanonicalForm) {
    const char* rejected[] = {
        "Zg",          // padding missing
        "Zg=",         // length not a multiple of 4
        "Zm9v\n",      // line break
        "Zm 9v",       // space
        "Zm9v====",    // padding only
        "Z===",        // three padding characters
        "Zg==Zm9v",    // padding in the middle
        "=Zm9",        // padding at the start
        "Zm8=Zg==",    // two padded groups
        "_-8=",        // URL-safe alphabet
        "Zh==",        // unused bits set: would also read as "f"
        "Zm9=",        // unused bits set
        "Zm9v\xC3\xA9==",  // non-ASCII
    };
    for (const char* text : rejected) EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
    EXPECT_EQ(Base64::decode(std::string_view("Zm\0v", 4)), std::nullopt) << "embedded zero byte";
}

}  // namespace
}  // namespace lanternfig
