/*
 * Feeds hand-made process argument areas to parseProcArgs and compares the program path and
 * arguments it returns. An area is a four-byte argument count followed by NUL-separated text: the
 * path, optional padding, the arguments and then the environment. A count out of range or an area
 * without text gives no result, while text that stops early gives what was found.
 */
#include "BSDReference/ProcArgs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lanternfig {
namespace {

std::vector<std::uint8_t> area(std::int32_t argc, const std::string& rest) {
    std::vector<std::uint8_t> bytes(4 + rest.size());
    std::memcpy(bytes.data(), &argc, 4);
    if (!rest.empty()) std::memcpy(bytes.data() + 4, rest.data(), rest.size());
    return bytes;
}

TEST(ParseProcArgs, ArgumentAreaLayouts) {
    using V = std::vector<std::string>;
    // Built by length, because appending the literal "\0" to a string would add nothing.
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<ArgumentVector> expected;
    } cases[] = {
        {"exactly four bytes", area(1, ""), std::nullopt},
        {"argc 4096", area(4096, "/bin/x" + nul), std::nullopt},
        {"negative argc", area(-1, "/bin/x" + nul), std::nullopt},
        {"argc 0", area(0, "/bin/x" + nul + nul + "x" + nul), ArgumentVector{"/bin/x", {}}},
        {"path without NUL", area(2, "/usr/bin/tool"), ArgumentVector{"/usr/bin/tool", {}}},
        {"empty argument between arguments",
         area(3, "/usr/bin/node" + nul + nul + nul + "node" + nul + nul + "server.js" + nul + "PATH=/bin" + nul),
         ArgumentVector{"/usr/bin/node", V{"node", "", "server.js"}}},
        {"fewer arguments than argc", area(5, "/bin/sh" + nul + "sh" + nul + "-c" + nul),
         ArgumentVector{"/bin/sh", V{"sh", "-c"}}},
        {"last argument without NUL", area(2, "/bin/sh" + nul + "sh" + nul + "-x"), ArgumentVector{"/bin/sh", V{"sh", "-x"}}},
        {"argc 4095 is allowed", area(4095, "/bin/x" + nul + "x" + nul), ArgumentVector{"/bin/x", V{"x"}}},
        {"bad UTF-8 is repaired", area(1, "/bin/\xFF" + nul + "\xC0" + nul),
         ArgumentVector{"/bin/\xEF\xBF\xBD", V{"\xEF\xBF\xBD"}}},
    };
    // In the "node" case the extra NULs after the path are padding, but the one after "node" is an
    // empty argument; the count of 3 stops the parser before PATH=/bin.
    for (const auto& c : cases) EXPECT_EQ(BSDReference::parseProcArgs(c.bytes), c.expected) << c.what;
}

}  // namespace
}  // namespace lanternfig
