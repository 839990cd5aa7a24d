/*
 * Checks the Exec value of desktop entries in both directions, and the reading of a whole entry
 * file. Arguments are written as one line and parsed back to the same list, then exact spellings
 * and hand-written values pin down each direction alone. The last test takes keys from file text
 * and unescapes a value as a separate step.
 */
#include "Support/DesktopEntry.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

using Arguments = std::vector<std::string>;

TEST(DesktopEntryExec, EveryCharacterSurvivesTheRoundTrip) {
    const Arguments cases[] = {
        {"/usr/bin/tool"},
        {"/home/a b/bin/tool", "--flag"},
        {"/x/quote\"dollar$percent%back\\slash`tick/tool"},
        {"/x/two\\\\backslashes and $HOME and %U"},
        {"/x/new\nline\ttab\rreturn/tool", ""},
        {"/x/ leading space", "'single'", "semi;colon|pipe&amp<>~*?#()"},
        {"/x/ünïcödé/tool"},
    };
    for (const auto& arguments : cases) {
        std::string value = DesktopEntry::execValue(arguments);
        EXPECT_EQ(value.find('\n'), std::string::npos) << "one line: " << value;
        EXPECT_EQ(DesktopEntry::parseExec(value), arguments) << value;
    }
}

TEST(DesktopEntryExec, WritesTheEscapesLaunchersExpect) {
    // Inside quotes ", `, $ and \ take a backslash; the string escaping then
    // doubles every backslash, and % is doubled for field-code expansion.
    EXPECT_EQ(DesktopEntry::execValue({"/a b/\"$`\\%"}), R"("/a b/\\"\\$\\`\\\\%%")");
    EXPECT_EQ(DesktopEntry::execValue({"/bin/x", "y"}), R"("/bin/x" "y")");
}

// String escapes are undone before splitting, so \s in /a\sb becomes a space and yields two
// arguments. Field codes vanish, leaving "--x=" from "--x=%f". An unclosed quote, an unknown
// escape inside quotes, a lone % or a missing program name gives nothing.
TEST(DesktopEntryExec, ReadsValuesAsALauncherSplitsThem) {
    struct Case {
        const char* value;
        std::optional<Arguments> expected;
    } cases[] = {
        {"tool", Arguments{"tool"}},
        {"tool %U", Arguments{"tool"}},
        {"tool --x=%f", Arguments{"tool", "--x="}},
        {"tool 100%%", Arguments{"tool", "100%"}},
        {R"("/a b/tool" "" c)", Arguments{"/a b/tool", "", "c"}},
        {R"("/a\\$b")", Arguments{"/a$b"}},
        {R"("/a\"b")", Arguments{"/a\"b"}},
        {R"(/a\sb)", Arguments{"/a", "b"}},
        {"  spaced   out  ", Arguments{"spaced", "out"}},
        {R"("unterminated)", std::nullopt},
        {R"("/a\\qb")", std::nullopt},
        {"tool %", std::nullopt},
        {"", std::nullopt},
        {"%U", std::nullopt},
        {R"("")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopEntry::parseExec(c.value), c.expected) << c.value;
}

TEST(DesktopEntryFile, ReadsOnlyTheMainGroup) {
    const char* text =
        "# written by hand\n"
        "[Other]\nExec=other\n"
        "[Desktop Entry]\n"
        "Name=First\n"
        "Name[de]=Erste\n"
        "Name=Second\n"
        "  Exec =  \\s\"/bin/x\"\r\n"
        "no equals sign\n"
        "[Desktop Action x]\nHidden=true\n";
    auto keys = DesktopEntry::mainGroup(text);
    // Only Name and Exec count: the localized name, the line without an equals sign and the keys
    // of other groups are left out. Of two Name lines the first wins.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys["Name"], "First");
    // Blanks around the key and before the value go, as does the carriage return, but \s stays
    // until unescapeValue makes it a space. That is how a value can begin with one.
    EXPECT_EQ(keys["Exec"], "\\s\"/bin/x\"");
    EXPECT_EQ(DesktopEntry::unescapeValue(keys["Exec"]), " \"/bin/x\"");
}

}  // namespace
}  // namespace lanternfig
