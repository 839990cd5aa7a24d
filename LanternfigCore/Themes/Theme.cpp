/*
 * Turns a seed into a full set of colours and derives the ones that depend on it. Generation lays
 * down backgrounds, panels, accent and glow, then the shared text step reads them back through
 * surfaces() and pushes each text colour against them. Warning, success and the resting stop
 * button are worked out on each call from the stored colours and minimumTextContrast, so they
 * follow the increased-contrast copy as well.
 */
#include "Themes/Theme.h"

#include <functional>
#include <utility>

#include "Themes/ThemeRecipe.h"

namespace lanternfig {

// The surfaces are read once up front, since none of the three colours set here is part of them.
// The secondary text starts from the text already pushed to 7.0, so the first two assignments must
// stay in this order.
void ThemeRecipe::setTextColours(Theme& theme, const RGBA& baseText, const RGBA& baseAccentText) {
    auto surfaces = theme.surfaces();
    theme.text = baseText.ensuringContrast(7.0, surfaces);
    theme.textSecondary = theme.text.mixed(theme.panelMid(), 0.38).ensuringContrast(5.5, surfaces);
    theme.accentText = baseAccentText.ensuringContrast(5.5, surfaces);
}

Theme Theme::generated(std::string id, std::string name, const ThemeSeed& seed) {
    // A factor of 0 removes the chroma from every oklch colour below, so a mono seed keeps the
    // lightness steps but loses its hues.
    const double k = seed.mono ? 0 : 1;
    const bool light = seed.light;
    auto pick = [light](double whenLight, double whenDark) { return light ? whenLight : whenDark; };

    Theme t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.isLight = light;

    t.bgTop = oklch(pick(0.94, 0.24), seed.bgC * k, seed.bg);
    t.bgBottom = oklch(pick(0.84, 0.11), seed.bgC * k, seed.bg);
    // Light panels carry less chroma than the background, dark ones about as much: a bgC of 0.08
    // gives 0.032 or 0.084 here.
    t.panelTop = oklch(pick(0.975, 0.27), pick(0.4, 1.05) * seed.bgC * k, seed.bg);
    t.panelBottom = oklch(pick(0.91, 0.15), pick(0.5, 1.0) * seed.bgC * k, seed.bg);

    t.accent = oklch(pick(0.52, 0.9), 0.17 * k, seed.gill);
    t.accent2 = oklch(pick(0.5, 0.9), 0.2 * k, seed.spark);
    // The glow carries the accent's red, green and blue, so the surfaces text
    // is checked against are those of the finished theme.
    t.edge = t.accent.withAlpha(0.4);
    t.glow = t.accent.withAlpha(0.45);

    ThemeRecipe::setTextColours(t, oklch(pick(0.22, 0.95), 0.03 * k, seed.bg), t.accent);

    const double stopHue = 22;
    RGBA base = oklch(pick(0.55, 0.68), 0.21 * k, stopHue);
    RGBA darkInk = oklch(0.14, 0.03 * k, stopHue);
    RGBA lightInk = oklch(0.985, 0.01 * k, stopHue);
    // The ink is settled first: whichever of the two stands out more from the unadjusted fill, a
    // tie going to the dark one. The fill is then pushed to 4.5 against that ink, so the ink must
    // already be stored.
    t.killInk = darkInk.contrast(base) >= lightInk.contrast(base) ? darkInk : lightInk;
    t.kill = base.ensuringContrast(4.5, std::span(&t.killInk, 1));

    t.surface = light ? RGBA(0, 0, 0, 0.05) : RGBA(1, 1, 1, 0.06);

    t.icon.bg = {t.bgTop, t.bgBottom};
    t.icon.cap = {oklch(0.84, 0.15 * k, seed.cap), oklch(0.68, 0.23 * k, seed.cap),
                  oklch(0.44, 0.22 * k, seed.cap - 12)};
    t.icon.gill = {oklch(0.28, 0.07 * k, seed.gill), oklch(0.64, 0.14 * k, seed.gill),
                   oklch(0.92, 0.19 * k, seed.gill)};
    t.icon.ink = oklch(0.2, 0.05 * k, seed.gill);
    t.icon.stem = {oklch(0.985, 0.015 * k, seed.gill), oklch(0.9, 0.04 * k, seed.cap),
                   oklch(0.74, 0.1 * k, seed.cap)};
    t.icon.spore = oklch(0.9, 0.2 * k, seed.spark);
    t.icon.accent = oklch(0.9, 0.17 * k, seed.gill);
    t.icon.edge = oklch(pick(0.55, 0.82), 0.12 * k, seed.gill).withAlpha(0.4);
    t.icon.glow = oklch(0.78, 0.17 * k, seed.gill);

    t.minimumTextContrast = 5.5;
    return t;
}

// Neither alpha is read: a glow at 0.45 alpha tints exactly as an opaque one would.
RGBA Theme::glowSurface(const RGBA& base, const RGBA& tint) {
    return {0.78 * base.r + 0.22 * tint.r, 0.78 * base.g + 0.22 * tint.g, 0.78 * base.b + 0.22 * tint.b, 1};
}

RGBA Theme::panelMid() const { return panelTop.mixed(panelBottom, 0.5); }

std::array<RGBA, 5> Theme::surfaces() const {
    return {panelTop, panelBottom, bgTop, bgBottom, glowSurface(bgTop, glow)};
}

RGBA Theme::killRestBackground() const { return kill.withAlpha(0.1); }

// The background is a 10% wash of the stop colour over the panel middle, so the label is checked
// against that one blend instead of the five surfaces.
RGBA Theme::killRestForeground() const {
    RGBA background = killRestBackground().over(panelMid());
    return kill.mixed(text, 0.22).ensuringContrast(minimumTextContrast, std::span(&background, 1));
}

RGBA Theme::warning() const {
    return oklch(isLight ? 0.5 : 0.86, 0.15, 80).ensuringContrast(minimumTextContrast, surfaces());
}

RGBA Theme::success() const {
    return oklch(isLight ? 0.48 : 0.84, 0.16, 150).ensuringContrast(minimumTextContrast, surfaces());
}

Theme Theme::increasedContrast() const {
    if (minimumTextContrast >= 7.0) return *this;
    Theme t = *this;
    // Backgrounds, panels and glow are copied unchanged, so the surfaces of this theme also hold
    // for the copy. The secondary text and the edge both mix in the new text, so that has to be
    // raised first.
    auto backgrounds = surfaces();
    t.text = text.ensuringContrast(7.0, backgrounds);
    t.textSecondary = textSecondary.mixed(t.text, 0.35).ensuringContrast(7.0, backgrounds);
    t.accentText = accentText.ensuringContrast(7.0, backgrounds);
    t.edge = panelMid().mixed(t.text, 0.55).ensuringContrast(3.0, backgrounds);
    t.minimumTextContrast = 7.0;
    return t;
}

Theme Theme::resolved(bool increased) const { return increased ? increasedContrast() : *this; }

}  // namespace lanternfig

namespace {

// Adding the length after the colours keeps list boundaries in the hash: moving a colour from the
// end of cap to the start of gill changes what is fed in.
void hashColours(std::size_t& seed, const std::vector<lanternfig::RGBA>& colours) {
    for (const auto& c : colours) lanternfig::hashCombine(seed, std::hash<lanternfig::RGBA>{}(c));
    lanternfig::hashCombine(seed, colours.size());
}

}  // namespace

std::size_t std::hash<lanternfig::IconPalette>::operator()(const lanternfig::IconPalette& p) const noexcept {
    std::size_t seed = 0;
    std::hash<lanternfig::RGBA> h;
    hashColours(seed, p.bg);
    hashColours(seed, p.cap);
    hashColours(seed, p.gill);
    lanternfig::hashCombine(seed, h(p.ink));
    hashColours(seed, p.stem);
    for (const auto* c : {&p.spore, &p.accent, &p.edge, &p.glow}) lanternfig::hashCombine(seed, h(*c));
    return seed;
}

// Covers every field that operator== compares; a field added to Theme belongs here too.
std::size_t std::hash<lanternfig::Theme>::operator()(const lanternfig::Theme& t) const noexcept {
    std::size_t seed = 0;
    std::hash<lanternfig::RGBA> h;
    lanternfig::hashCombine(seed, std::hash<std::string>{}(t.id));
    lanternfig::hashCombine(seed, std::hash<std::string>{}(t.name));
    lanternfig::hashCombine(seed, t.isLight);
    for (const auto* c : {&t.bgTop, &t.bgBottom, &t.panelTop, &t.panelBottom, &t.text, &t.textSecondary, &t.accent,
                          &t.accent2, &t.accentText, &t.kill, &t.killInk, &t.edge, &t.glow, &t.surface}) {
        lanternfig::hashCombine(seed, h(*c));
    }
    lanternfig::hashCombine(seed, std::hash<lanternfig::IconPalette>{}(t.icon));
    lanternfig::hashCombine(seed, std::hash<double>{}(t.minimumTextContrast));
    return seed;
}
