/*
 * Checks how `key=value` strings become an optional id and an optional name, and how entries built
 * for advertising read back through the same parser. A malformed entry raises no error in these
 * cases: the field it would have set stays unset while the other is still read. Text received from
 * a peer is cleaned by a separate function, tested last.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Sync/Local/ServiceRecord.h"

using namespace lanternfig;

TEST(ServiceRecord, ReadsTheIDAndNameAndSkipsWhatIsMalformed) {
    const std::string id = "aaaaaaaabbbbbbbbccccccccdddddddd";
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::optional<std::string> id;
        std::optional<std::string> name;
    };
    // Unset and empty differ: `name=` gives an empty name, but `id=` gives no id. The overlong
    // entry is 5 + 251 = 256 bytes, one above the 255 limit. The explicit lengths 11 and 6 keep
    // the NUL byte, where a plain C string would end.
    const std::vector<Case> cases = {
        {"both", {"id=" + id, "name=Studio"}, id, "Studio"},
        {"order does not matter, other keys are ignored", {"v=1", "name=Studio", "id=" + id}, id, "Studio"},
        {"empty record", {}, std::nullopt, std::nullopt},
        {"a boolean key without a value", {"id", "name"}, std::nullopt, std::nullopt},
        {"empty values", {"id=", "name="}, std::nullopt, ""},
        {"an id given twice is ambiguous", {"id=" + id, "id=eeee", "name=Studio"}, std::nullopt, "Studio"},
        {"a name given twice is ambiguous", {"id=" + id, "name=A", "name=B"}, id, std::nullopt},
        {"an empty key", {"=x", "id=" + id}, id, std::nullopt},
        {"a key with a control byte", {std::string("na\x1bme=x"), "id=" + id}, id, std::nullopt},
        {"an id with a space", {"id=aaaa bbbb"}, std::nullopt, std::nullopt},
        {"an id with an escape sequence", {"id=aaaa\x1b[31m"}, std::nullopt, std::nullopt},
        {"an id of 65 characters", {"id=" + std::string(65, 'a')}, std::nullopt, std::nullopt},
        {"an id of 64 characters", {"id=" + std::string(64, 'a')}, std::string(64, 'a'), std::nullopt},
        {"an entry longer than one TXT string", {"name=" + std::string(251, 'x'), "id=" + id}, id, std::nullopt},
        {"a name with an equals sign and bytes", {std::string("name=a=b\xff\0c", 11)}, std::nullopt,
         std::string("a=b\xff\0c", 6)},
        {"keys are case-sensitive here", {"ID=" + id}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record = ServiceRecord::parse(c.entries);
        EXPECT_EQ(record.id, c.id) << c.what;
        EXPECT_EQ(record.name, c.name) << c.what;
    }
}

TEST(ServiceRecord, AdvertisedEntriesFitOneTXTStringAndReadBack) {
    const std::string id = "aaaaaaaabbbbbbbbccccccccdddddddd";
    // 200 two-byte letters: 400 bytes, cut on a character boundary.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xc3\xa9";
    for (const std::string& name : {std::string("Studio"), longName}) {
        const auto entries = ServiceRecord::entries(id, name);
        ASSERT_EQ(entries.size(), 2u);
        for (const auto& entry : entries) EXPECT_LE(entry.size(), 255u);
        const auto record = ServiceRecord::parse(entries);
        EXPECT_EQ(record.id, id);
        ASSERT_TRUE(record.name);
        // `rfind` from position 0 can match only at the start. After `name=`, at most 250 bytes or
        // 125 letters fit; a cut inside a letter would leave an odd size.
        EXPECT_EQ(name.rfind(*record.name, 0), 0u) << "a prefix of the name";
        EXPECT_EQ(record.name->size() % 2, 0u) << "whole characters";
    }
}

TEST(ServiceRecord, PeerTextLosesControlsAndIsBounded) {
    // Only the escape byte goes, so `[31m` stays as plain text. The invalid byte further down is
    // replaced, not dropped.
    EXPECT_EQ(printablePeerText("Studio\x1b[31m\u202e!"), "Studio[31m!");
    EXPECT_LE(printablePeerText(std::string(500, 'x')).size(), 64u);
    EXPECT_EQ(printablePeerText("caf\xff"), "caf\uFFFD");
}
