/*
 * Checks that each symbol in the glyph table has a unique name, exists in the icon font and
 * converts to its one-character text.
 */
#include "Glyphs.h"

#include <QFont>
#include <QRawFont>
#include <gtest/gtest.h>

#include <set>

namespace lanternfig {
namespace {

TEST(Glyphs, EverySymbolOfTheTableIsInTheInstalledFont) {
    if (!Glyphs::ensureFont()) GTEST_SKIP() << "fonts-materialdesignicons-webfont is not installed";
    QFont font(QString::fromLatin1(Glyphs::family));
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Qt substitutes another font when a family is missing, so the name is compared before its
    // characters count.
    ASSERT_EQ(raw.familyName(), Glyphs::family);
    std::set<std::string_view> names;
    for (const auto& entry : Glyphs::table()) {
        EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
        EXPECT_TRUE(raw.supportsCharacter(QChar(entry.codePoint))) << entry.name;
        EXPECT_EQ(Glyphs::text(entry.name), QString(QChar(entry.codePoint)));
    }
    EXPECT_TRUE(Glyphs::text("no such symbol").isEmpty());
}

}  // namespace
}  // namespace lanternfig
