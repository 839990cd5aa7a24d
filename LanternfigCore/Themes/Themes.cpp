/*
 * Holds the built-in themes and resolves stored ids to a theme. Three come from tables of hex
 * strings and ten from seeds; buildAll() lists them in the order of Index, and the named accessors
 * read that vector by position. theme() tries a custom hue first, then the built-in ids, then
 * falls back to the default. The accessors return references into the static vector, while theme()
 * and custom() return values of their own.
 */
#include "Themes/Themes.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "Themes/ThemeRecipe.h"

namespace lanternfig::Themes {
namespace {

// Every literal below parses; the loud magenta would show at once if one did not.
RGBA literal(std::string_view text) { return RGBA::fromHex(text).value_or(RGBA(1, 0, 1, 1)); }

// Hex strings for one theme, filled by position. Neighbouring members share a type, so reordering
// them without reordering the three tables would still compile and put colours in the wrong
// places. Secondary text has no entry because it is derived from the text.
struct HandMade {
    const char* id;
    const char* name;
    const char* bgTop;
    const char* bgBottom;
    const char* panelTop;
    const char* panelBottom;
    const char* text;
    const char* accent;
    const char* accent2;
    const char* accentText;
    const char* kill;
    const char* killInk;
    const char* edge;
    const char* glow;
    const char* iconBg[2];
    const char* iconCap[3];
    const char* iconGill[3];
    const char* iconInk;
    const char* iconStem[3];
    const char* iconSpore;
    const char* iconAccent;
    const char* iconEdge;
    const char* iconGlow;
};

constexpr HandMade myceliumTable{
    "mycelium", "Mycelium Neon", "#12132A", "#090A1B", "#14163A", "#0A0B1F", "#E8ECFF", "#00FFFF", "#8FFF58",
    "#00FFFF", "#FF3854", "#14040A", "#00FFFF55", "#00FFFF77", {"#14163A", "#080918"},
    {"#E49BEA", "#C05AD0", "#6E24A8"}, {"#06314F", "#0B8FB4", "#00FFFF"}, "#04223A",
    {"#F2F8FF", "#BFE0FF", "#5FC4F0"}, "#8FFF58", "#00FFFF", "#00FFFF66", "#00FFFF"};

constexpr HandMade forestTable{
    "forest", "Bioluminescent Forest", "#0D2A22", "#04100C", "#0D2A22", "#05130E", "#E8ECFF", "#B8FF3C", "#7CFFD4",
    "#B8FF3C", "#FF6A3D", "#1A0803", "#B8FF3C50", "#3CFF9A77", {"#0F3026", "#030D09"},
    {"#D6FF7A", "#8EE84A", "#18A863"}, {"#4A2A06", "#E08A1F", "#FFC15A"}, "#2A1604",
    {"#FBFFE8", "#CDEFC0", "#7DD8A8"}, "#7CFFD4", "#B8FF3C", "#B8FF3C66", "#3CFF9A"};

constexpr HandMade sporeVioletTable{
    "spore-violet", "Spore Violet", "#2A1163", "#0D0524", "#2A1163", "#12063A", "#E8ECFF", "#2EF2E0", "#FF4FA8",
    "#2EF2E0", "#FF5C6C", "#200308", "#B58CFF55", "#B01EE099", {"#2D1269", "#0B0420"},
    {"#FF8CC8", "#FF4FA8", "#9A22D8"}, {"#4D3B00", "#D9A400", "#FFE066"}, "#2B1D00",
    {"#FFF3FB", "#E0CBFF", "#A98BF0"}, "#2EF2E0", "#2EF2E0", "#B58CFF66", "#B01EE0"};

// The stop button's fill and ink are used as written, without the contrast step that generated
// themes apply to the fill.
Theme handMade(const HandMade& m) {
    Theme t;
    t.id = m.id;
    t.name = m.name;
    t.isLight = false;
    t.bgTop = literal(m.bgTop);
    t.bgBottom = literal(m.bgBottom);
    t.panelTop = literal(m.panelTop);
    t.panelBottom = literal(m.panelBottom);
    t.accent = literal(m.accent);
    t.accent2 = literal(m.accent2);
    t.kill = literal(m.kill);
    t.killInk = literal(m.killInk);
    t.edge = literal(m.edge);
    t.glow = literal(m.glow);
    t.surface = RGBA(1, 1, 1, 0.06);
    // Reads the panels, backgrounds and glow set above; run earlier, it would measure the text
    // against default colours, which are all zero.
    ThemeRecipe::setTextColours(t, literal(m.text), literal(m.accentText));
    t.icon.bg = {literal(m.iconBg[0]), literal(m.iconBg[1])};
    t.icon.cap = {literal(m.iconCap[0]), literal(m.iconCap[1]), literal(m.iconCap[2])};
    t.icon.gill = {literal(m.iconGill[0]), literal(m.iconGill[1]), literal(m.iconGill[2])};
    t.icon.ink = literal(m.iconInk);
    t.icon.stem = {literal(m.iconStem[0]), literal(m.iconStem[1]), literal(m.iconStem[2])};
    t.icon.spore = literal(m.iconSpore);
    t.icon.accent = literal(m.iconAccent);
    t.icon.edge = literal(m.iconEdge);
    t.icon.glow = literal(m.iconGlow);
    t.minimumTextContrast = 5.5;
    return t;
}

// Positions in the vector from buildAll(), from kMycelium at 0 to kMono at 12. The accessors index
// without a bounds check, so a theme added or moved there needs the same change here.
enum Index { kMycelium, kForest, kSporeViolet, kCyanotype, kMajesty, kElectricLime, kHotPink, kSkyBlue, kViolet,
             kTeal, kMagenta, kAmber, kMono };

// The braced seeds list background hue, background chroma, then cap, gill and spark hues. Sky Blue
// also sets the two flags, mono off and light on, and is the only light theme.
std::vector<Theme> buildAll() {
    return {
        handMade(myceliumTable),
        handMade(forestTable),
        handMade(sporeVioletTable),
        Theme::generated("cyanotype", "Cyanotype", {262, 0.08, 255, 205, 130}),
        Theme::generated("majesty", "Majesty", {305, 0.11, 300, 190, 115}),
        Theme::generated("electric-lime", "Electric Lime", {172, 0.055, 128, 200, 165}),
        Theme::generated("hot-pink", "Hot Pink", {358, 0.09, 355, 85, 200}),
        Theme::generated("sky-blue", "Sky Blue", {240, 0.045, 265, 225, 150, false, true}),
        Theme::generated("violet", "Violet", ThemeSeed::fromHue(300, false)),
        Theme::generated("teal", "Teal", ThemeSeed::fromHue(195, false)),
        Theme::generated("magenta", "Magenta", ThemeSeed::fromHue(330, false)),
        Theme::generated("amber", "Amber", ThemeSeed::fromHue(70, false)),
        Theme::generated("mono", "Mono", ThemeSeed::fromHue(0, true)),
    };
}

// The whole text must be one decimal number (exponents allowed), read the
// same way in every locale; one leading "+" is accepted like any sign.
std::optional<double> parseDecimal(std::string_view text) {
    // from_chars takes a leading minus but no plus, so the plus is removed by hand. Without the
    // second check "+-5" would then be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping early counts as failure, so "12abc" is refused, as are empty text and an
    // out-of-range value such as "1e400". "inf" and "nan" do parse and are left for custom() to
    // turn away.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

const std::vector<Theme>& all() {
    // A function-local static is initialised exactly once, even when several
    // threads arrive together.
    static const std::vector<Theme> themes = buildAll();
    return themes;
}

const Theme& defaultTheme() { return mycelium(); }
const Theme& mycelium() { return all()[kMycelium]; }
const Theme& forest() { return all()[kForest]; }
const Theme& sporeViolet() { return all()[kSporeViolet]; }
const Theme& cyanotype() { return all()[kCyanotype]; }
const Theme& majesty() { return all()[kMajesty]; }
const Theme& electricLime() { return all()[kElectricLime]; }
const Theme& hotPink() { return all()[kHotPink]; }
const Theme& skyBlue() { return all()[kSkyBlue]; }
const Theme& violet() { return all()[kViolet]; }
const Theme& teal() { return all()[kTeal]; }
const Theme& magenta() { return all()[kMagenta]; }
const Theme& amber() { return all()[kAmber]; }
const Theme& mono() { return all()[kMono]; }

Theme custom(double hue) {
    if (!std::isfinite(hue)) return defaultTheme();
    // fmod keeps the sign of its argument: -30 stays -30 and gives the id "custom:-30", while the
    // colours are made from 330. For 725.4 the id is "custom:5" and the hue about 5.4, since only
    // the id is rounded.
    double x = std::fmod(hue, 360);
    auto whole = static_cast<long long>(std::round(x));  // |x| < 360: always representable
    double colourHue = x < 0 ? x + 360 : x;
    return Theme::generated("custom:" + std::to_string(whole), "Custom", ThemeSeed::fromHue(colourHue, false));
}

Theme theme(std::string_view id) {
    constexpr std::string_view customPrefix = "custom:";
    if (id.starts_with(customPrefix)) {
        // A custom id whose number does not parse goes on to the loop, matches no built-in id and
        // ends as the default theme.
        if (auto hue = parseDecimal(id.substr(customPrefix.size()))) return custom(*hue);
    }
    for (const Theme& t : all()) {
        if (t.id == id) return t;
    }
    return defaultTheme();
}

}  // namespace lanternfig::Themes
