/*
 * Checks what is read from a page as its title, description and generator. Each test runs a table
 * of pages through the same extraction and compares the whole result, so a field filled by mistake
 * fails as surely as a missing one. The first table covers ordinary and odd markup, the second
 * long pages of unfinished tags, and the third the byte limit that applies on top of the character
 * limits.
 */
#include "Identification/HTMLMetadata.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(HTMLMetadata, Extract) {
    // All three run past the limit of their field: 250 against 200, 400 against 300 and 150
    // against 100.
    const std::string longTitle = repeated("t", 250);
    const std::string longDescription = repeated("d", 400);
    const std::string longGenerator = repeated("g", 150);
    // "e" + combining acute: one character, two code points.
    const std::string combined = repeated("e\xCC\x81", 201);

    // Title and meta content follow different rules: a title is trimmed and its inner white space
    // collapsed, and a blank one counts as none, while meta content keeps its spaces, and an empty
    // one still settles the field against later tags.
    struct Case {
        std::string name;
        std::string html;
        // The fields stand in the order title, description, generator.
        HTMLMetadata expected;
    } cases[] = {
        {"capitals, an attribute and white space of every kind",
         "<TITLE lang=\"en\">\n  Local\t\n App  </TITLE>", {"Local App", {}, {}}},
        {"no-break space collapses too", "<title>a\xC2\xA0\xC2\xA0 b</title>", {"a b", {}, {}}},
        {"empty title", "<title></title>", {}},
        {"white space only", "<title> \n\t </title>", {}},
        {"the first of two titles", "<title>One</title><title>Two</title>", {"One", {}, {}}},
        {"a title inside the body counts", "<body><p>x</p><title>Late</title></body>", {"Late", {}, {}}},
        {"entities decoded once", "<title>&amp;lt; &lt;b&gt; &quot;q&quot; &#39;s&apos; &copy;</title>",
         {"&lt; <b> \"q\" 's' &copy;", {}, {}}},
        {"title limit of 200 characters", "<title>" + longTitle + "</title>", {longTitle.substr(0, 200), {}, {}}},
        {"limits count characters, not code points", "<title>" + combined + "</title>",
         {combined.substr(0, 200 * 3), {}, {}}},
        {"description limit of 300", "<meta name=\"description\" content=\"" + longDescription + "\">",
         {{}, longDescription.substr(0, 300), {}}},
        {"generator limit of 100", "<meta name=\"generator\" content=\"" + longGenerator + "\">",
         {{}, {}, longGenerator.substr(0, 100)}},
        {"og:description first wins",
         "<meta property=\"og:description\" content=\"social\"><meta name=\"description\" content=\"plain\">",
         {{}, "social", {}}},
        {"description first wins",
         "<meta name=\"description\" content=\"plain\"><meta property=\"og:description\" content=\"social\">",
         {{}, "plain", {}}},
        {"an empty content is present and final",
         "<meta name=\"description\" content=\"\"><meta name=\"description\" content=\"later\">", {{}, "", {}}},
        {"apostrophes, content before name, capitalised key",
         "<meta content='Hugo 0.120' name='Generator'>", {{}, {}, "Hugo 0.120"}},
        {"unquoted values are not read", "<meta name=generator content=Hugo>", {}},
        {"name is used before property", "<meta name=\"viewport\" property=\"og:description\" content=\"x\">", {}},
        {"a hyphenated attribute ending in name counts", "<meta data-name=\"generator\" content=\"Astro v4\">",
         {{}, {}, "Astro v4"}},
        {"content entities decoded, not collapsed",
         "<meta name=\"description\" content=\" Fish &amp; Chips \n\">", {{}, " Fish & Chips \n", {}}},
        {"meta tags outside the head, spread over lines",
         "<body><meta\nname=\"generator\"\ncontent=\"Jekyll v4\"\n/></body>", {{}, {}, "Jekyll v4"}},
        {"a tag without content is skipped", "<meta name=\"generator\"><meta name=\"generator\" content=\"B\">",
         {{}, {}, "B"}},
        {"no title and no meta", "<p>plain</p>", {}},
        {"not HTML at all", "{\"ok\": true}", {}},
        {"ill-formed UTF-8 reads as replacement characters", "<title>a\xFF" "b</title>",
         {"a\xEF\xBF\xBD" "b", {}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLMetadata::extract(c.html), c.expected) << c.name;
    }
}

// Pages built to make a backtracking matcher retry every start; the answers
// must be the plain ones (and come quickly: see bench/identification.cpp).
TEST(HTMLMetadata, HostilePages) {
    // No tag here is ever completed by a >. A matcher that scanned to the end from each of the
    // 10,000 starts would go over these 60,000 bytes again and again.
    const std::string unclosedTitles = repeated("<title", 10000);
    // These opening tags are complete and only the close is lacking, so a search for </title>
    // fails from every one of them.
    const std::string openTitles = repeated("<title>", 9000);
    const std::string unclosedMetas = repeated("<meta ", 10000);
    // The name x fills no field, so 2,000 tags have to be passed over before the last one gives
    // the generator.
    const std::string manyMetas = repeated("<meta name=\"x\" content=\"y\">", 2000) +
                                  "<meta name=\"generator\" content=\"last\">";
    // In the fourth page the title starts after the very first <title>; the later ones are then
    // plain title text, and its first 200 characters are kept as they stand.
    struct Case {
        std::string name;
        std::string html;
        HTMLMetadata expected;
    } cases[] = {
        {"ten thousand <title without a close", unclosedTitles, {}},
        {"nine thousand <title> without </title>", openTitles, {}},
        {"ten thousand <meta without >", unclosedMetas, {}},
        {"an open <title> before a closed one", "<title>" + openTitles + "<title>x</title>",
         {openTitles.substr(0, 200), {}, {}}},
        {"thousands of tags before the one that counts", manyMetas, {{}, {}, "last"}},
        {"unclosed metas after a good one", "<meta name=\"generator\" content=\"g\">" + unclosedMetas,
         {{}, {}, "g"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLMetadata::extract(c.html), c.expected) << c.name;
    }
}

// Two hundred characters can still be megabytes: every field also keeps at
// most 1,024 bytes, cut between characters.
TEST(HTMLMetadata, FieldsAreBoundedInBytesToo) {
    // The marks all attach to the character before them, so the title made from them is one
    // character long and the limit of 200 never cuts it.
    const std::string marks = repeated("\xCC\x81", 30000);                   // U+0301, 2 bytes each
    // 146 characters take 1,022 bytes and 147 would take 1,029, so the byte limit cuts title and
    // description before their 200 and 300 characters are reached. The generator's 100 characters
    // need only 700 bytes.
    const std::string accented = repeated("e\xCC\x81\xCC\x82\xCC\x83", 300);  // 300 characters of 7 bytes
    struct Case {
        std::string name;
        std::string html;
        // Z and 511 marks make 1,023 bytes, and one more mark would make 1,025. A single character
        // that is too long is thus cut between code points instead of being dropped whole.
        HTMLMetadata expected;
    } cases[] = {
        {"one character under 30,000 combining marks", "<title>Z" + marks + "</title>",
         {"Z" + marks.substr(0, 1022), {}, {}}},
        {"characters of 7 bytes: 146 whole ones fit, the generator's 100 fit anyway",
         "<title>" + accented + "</title><meta name=\"description\" content=\"" + accented + "\">" +
             "<meta name=\"generator\" content=\"" + accented + "\">",
         {accented.substr(0, 146 * 7), accented.substr(0, 146 * 7), accented.substr(0, 100 * 7)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLMetadata::extract(c.html), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace lanternfig
