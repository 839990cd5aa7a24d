/*
 * Maps symbol names to characters of an icon font and makes that font available. A character from
 * text() shows its symbol only when drawn in that font, so views pair it with viewFamily(), which
 * loads the font on first use.
 */
#include "Glyphs.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>

#include "DesktopLog.h"

namespace lanternfig::Glyphs {

namespace {

// The count is part of the type: a new row needs it raised, or the table does not compile.
constexpr std::array<Entry, 37> symbols{{
    {"power", 0xF425},          // stop
    {"bolt", 0xF241},           // force stop
    {"open", 0xF3CC},           // open in the browser
    {"copy", 0xF18F},
    {"check", 0xF12C},          // copied
    {"hide", 0xF209},           // eye with a stroke
    {"eye", 0xF208},
    {"lock", 0xF33E},           // protected from stopping
    {"more", 0xF1D9},           // vertical dots
    {"chevron-down", 0xF140},
    {"chevron-up", 0xF143},
    {"chevron-right", 0xF142},
    {"radiowaves", 0xF002},     // reachable from the network
    {"close", 0xF156},
    {"refresh", 0xF450},
    {"pin", 0xF403},
    {"pin-off", 0xF404},
    {"search", 0xF349},
    {"settings", 0xF493},
    {"check-circle", 0xF5E0},
    {"alert", 0xF026},
    {"hourglass", 0xF51F},
    {"history", 0xF2DA},
    {"terminal", 0xF18D},
    {"folder", 0xF24B},
    {"network", 0xF317},
    {"phone", 0xF11C},
    {"web", 0xF59F},
    {"info", 0xF2FC},
    {"application", 0xF614},
    {"sync", 0xF4E6},           // waiting for the first list
    {"sleep", 0xF4B2},          // nothing running
    {"lock-open", 0xF340},      // pairing removed
    {"palette", 0xF3D8},        // the settings window's tabs
    {"bell", 0xF09A},
    {"bell-off", 0xF09B},
    {"shield", 0xF499},
}};

constexpr char fontFile[] = "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

}  // namespace

std::span<const Entry> table() { return symbols; }

QString text(std::string_view name) {
    for (const Entry& entry : symbols) {
        // Every code point in the table is below 0x10000 and so fits one QChar; a higher one would
        // need a surrogate pair.
        if (entry.name == name) return QString(QChar(entry.codePoint));
    }
    return {};
}

bool ensureFont() {
    // An installed font is preferred; the file is loaded only while the family is not listed.
    if (QFontDatabase::families().contains(QLatin1String(family))) return true;
    return QFontDatabase::addApplicationFont(QLatin1String(fontFile)) >= 0;
}

QString viewFamily() {
    // Runs once, so the warning is logged at most once; the family name is returned even when
    // loading failed.
    static const bool loaded = [] {
        if (ensureFont()) return true;
        qCWarning(desktopLog) << "symbol font missing:" << family;
        return false;
    }();
    (void)loaded;
    return QString::fromLatin1(family);
}

}  // namespace lanternfig::Glyphs
