/*
 * Keeps the inputs of one window's appearance and recomputes from them what the views read. Theme,
 * rendering mode and contrast go through `resolve`, which derives the resolved theme and the
 * palette and emits themeChanged only when one of them differs; the constructor forwards that
 * signal to lookChanged, which raises the revision. The opacity, hover, motion and kill-state
 * setters emit lookChanged themselves. Motion effects and rich hover come either from their own
 * setters or from a chosen tier, which is applied again when the motion preference changes.
 */
#include "ThemeEnvironment.h"

#include <QQuickWindow>

#include "DesktopSettingsWatcher.h"
#include "Fonts.h"
#include "Glyphs.h"
#include "StyleColor.h"
#include "Themes/Themes.h"

namespace lanternfig {

// `palette_` is built from `resolved_` and `renderingMode_`, so both must stay declared before it
// in the class: members are initialised in declaration order.
ThemeEnvironment::ThemeEnvironment(QObject* parent)
    : QObject(parent),
      base_(Themes::defaultTheme()),
      resolved_(Themes::defaultTheme()),
      palette_(WidgetPalette::make(resolved_, renderingMode_)) {
    // Every change of the theme is a change of every look too.
    connect(this, &ThemeEnvironment::themeChanged, this, &ThemeEnvironment::lookChanged);
    // Theme changes are counted here as well, because themeChanged is forwarded to lookChanged
    // above.
    connect(this, &ThemeEnvironment::lookChanged, this, [this] { ++revision_; });
}

ThemeEnvironment* ThemeEnvironment::forWindow(QQuickWindow* window) {
    auto make = [](QObject* parent) {
        auto* environment = new ThemeEnvironment(parent);
        // Applies the desktop's current preferences at once, so the caller's first read already
        // reflects them.
        environment->setFollowDesktop(true);
        return environment;
    };
    if (!window) {
        // Made once, on the first call without a window, and kept without a parent for the rest of
        // the program.
        static ThemeEnvironment* fallback = make(nullptr);
        return fallback;
    }
    // The empty name matches a child of any name. Finding the earlier child keeps it to one
    // environment per window; the window, as parent, deletes it.
    if (auto* existing = window->findChild<ThemeEnvironment*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return make(window);
}

void ThemeEnvironment::setTheme(const Theme& theme) {
    // Compared with the base theme, not the resolved one, which may be the increased-contrast
    // variant and so differ from an unchanged choice.
    if (theme == base_) return;
    base_ = theme;
    resolve();
}

QString ThemeEnvironment::themeId() const { return QString::fromStdString(base_.id); }

void ThemeEnvironment::setThemeId(const QString& id) { setTheme(Themes::theme(id.toStdString())); }

void ThemeEnvironment::setRenderingMode(WidgetRenderingMode mode, RGBA primary) {
    renderingMode_ = mode;
    tint_ = primary;
    // No comparison is needed here: `resolve` stays silent when the same mode and tint give the
    // same palette.
    resolve();
}

void ThemeEnvironment::resolve() {
    Theme next = base_.resolved(increasedContrast_);
    WidgetPalette palette = WidgetPalette::make(next, renderingMode_, tint_);
    // Compared before the members are overwritten and signalled after, so handlers of themeChanged
    // read the new colours. The palette is checked too, since a new tint changes it while the
    // theme stays equal.
    const bool differs = !(next == resolved_) || !(palette == palette_);
    resolved_ = std::move(next);
    palette_ = palette;
    if (differs) emit themeChanged();
}

QColor ThemeEnvironment::bgTop() const { return StyleColor::of(resolved_.bgTop); }
QColor ThemeEnvironment::bgBottom() const { return StyleColor::of(resolved_.bgBottom); }
QColor ThemeEnvironment::panelTop() const { return StyleColor::of(resolved_.panelTop); }
QColor ThemeEnvironment::panelBottom() const { return StyleColor::of(resolved_.panelBottom); }
// The colour roles come from the palette: the theme's own colours in full
// colour, the tint in a tinted rendering mode.
QColor ThemeEnvironment::text() const { return StyleColor::of(palette_.text); }
QColor ThemeEnvironment::textSecondary() const { return StyleColor::of(palette_.secondary); }
QColor ThemeEnvironment::accent() const { return StyleColor::of(palette_.accent); }
QColor ThemeEnvironment::accent2() const { return StyleColor::of(resolved_.accent2); }
QColor ThemeEnvironment::accentText() const { return StyleColor::of(palette_.accentText); }
QColor ThemeEnvironment::kill() const { return StyleColor::of(resolved_.kill); }
QColor ThemeEnvironment::killInk() const { return StyleColor::of(resolved_.killInk); }
QColor ThemeEnvironment::edge() const { return StyleColor::of(palette_.edge); }
QColor ThemeEnvironment::glow() const { return StyleColor::of(palette_.glow); }
QColor ThemeEnvironment::surface() const { return StyleColor::of(palette_.surface); }
QColor ThemeEnvironment::warning() const { return StyleColor::of(palette_.warning); }
QColor ThemeEnvironment::success() const { return StyleColor::of(palette_.success); }
QColor ThemeEnvironment::killRest() const { return StyleColor::of(resolved_.killRestForeground()); }

void ThemeEnvironment::setForceOpaque(bool on) {
    if (on == forceOpaque_) return;
    forceOpaque_ = on;
    emit lookChanged();
}

void ThemeEnvironment::setRichHover(bool on) {
    if (on == richHover_) return;
    richHover_ = on;
    emit lookChanged();
}

void ThemeEnvironment::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    // Must follow the assignment, because the tier is worked out from the new flag. When the
    // tier's result changes, it emits lookChanged itself and the revision rises by two in this
    // call; without a tier it does nothing.
    reapplyTier();
    emit lookChanged();
}

void ThemeEnvironment::setReduceTransparency(bool on) {
    if (on == reduceTransparency_) return;
    reduceTransparency_ = on;
    emit lookChanged();
}

void ThemeEnvironment::setIncreasedContrast(bool on) {
    if (on == increasedContrast_) return;
    increasedContrast_ = on;
    resolve();
}

void ThemeEnvironment::setFollowDesktop(bool on) {
    // Besides sparing a signal, this keeps the watcher from being connected twice, which would run
    // `applyDesktop` twice for each change.
    if (on == followDesktop_) return;
    followDesktop_ = on;
    auto& watcher = DesktopSettingsWatcher::shared();
    if (on) {
        connect(&watcher, &DesktopSettingsWatcher::changed, this, &ThemeEnvironment::applyDesktop);
        // The signal reports only later changes, so the present preferences are applied by hand.
        // They replace values set through the three setters before; switching off leaves the last
        // values in place.
        applyDesktop(watcher.current());
    } else {
        disconnect(&watcher, &DesktopSettingsWatcher::changed, this, &ThemeEnvironment::applyDesktop);
    }
    emit followDesktopChanged();
}

void ThemeEnvironment::applyDesktop(const DesktopAccessibility& preferences) {
    setReduceMotion(preferences.reduceMotion());
    setReduceTransparency(preferences.reduceTransparency());
    setIncreasedContrast(preferences.increasedContrast());
}

void ThemeEnvironment::setMotionEffects(const MotionEffects& effects) {
    // Effects set directly end the tier even when they equal the current ones; otherwise the next
    // change of the motion preference would overwrite them. Rich hover keeps its value.
    tierRich_.reset();
    if (effects == effects_) return;
    effects_ = effects;
    emit lookChanged();
}

void ThemeEnvironment::useTier(bool rich) {
    // Remembered, not just applied, so that `setReduceMotion` can work the effects out again
    // later.
    tierRich_ = rich;
    reapplyTier();
}

void ThemeEnvironment::reapplyTier() {
    // Empty means no tier was chosen or `setMotionEffects` ended it, and the effects in place
    // stand.
    if (!tierRich_) return;
    const bool rich = *tierRich_;
    const MotionEffects effects = MotionPolicy::effects(rich ? MotionTier::rich : MotionTier::quiet, reduceMotion_);
    // Rich hover needs both the rich tier and unreduced motion: rich with reduced motion gives
    // false, as the quiet tier does. This replaces a value given to `setRichHover` earlier.
    const bool hover = rich && !reduceMotion_;
    if (effects == effects_ && hover == richHover_) return;
    effects_ = effects;
    richHover_ = hover;
    emit lookChanged();
}

void ThemeEnvironment::setForcedKillState(std::optional<KillVisualState> state) {
    if (state == forcedKill_) return;
    forcedKill_ = state;
    emit lookChanged();
}

int ThemeEnvironment::forcedKillStateValue() const { return forcedKill_ ? static_cast<int>(*forcedKill_) : -1; }

void ThemeEnvironment::setForcedKillStateValue(int value) {
    // `focus` serves as the upper bound, so it has to stay the last state for the cast below to
    // cover them all. Values outside the range, such as the -1 the getter returns for no forced
    // state, clear it.
    if (value < 0 || value > static_cast<int>(KillVisualState::focus)) {
        setForcedKillState(std::nullopt);
    } else {
        setForcedKillState(static_cast<KillVisualState>(value));
    }
}

BackgroundLook ThemeEnvironment::background() const {
    return BackgroundLook::make(resolved_, reduceTransparency_, forceOpaque_);
}

IconButtonLook ThemeEnvironment::iconButton(bool hovering, bool pressed, bool focused, double spin,
                                            const QColor& base) const {
    return IconButtonLook::make(context(), {hovering, pressed, focused}, spin, base);
}

LinkButtonLook ThemeEnvironment::linkButton(bool hovering, bool pressed, bool focused, const QColor& base) const {
    return LinkButtonLook::make(context(), {hovering, pressed, focused}, base);
}

PillLook ThemeEnvironment::pill(bool hovering, bool pressed, bool focused) const {
    return PillLook::make(context(), {hovering, pressed, focused});
}

KillButtonLook ThemeEnvironment::killButton(bool hovering, bool pressed, bool focused) const {
    return KillButtonLook::make(context(), {hovering, pressed, focused}, forcedKill_);
}

RowHighlightLook ThemeEnvironment::rowHighlight(bool hovering, bool fresh) const {
    // The row highlight also takes the motion effects, which `context` does not carry.
    return RowHighlightLook::make(context(), effects_, hovering, fresh);
}

SporeLook ThemeEnvironment::spore(int index) const { return SporeLook::make(context(), index); }

const RGBA* ThemeEnvironment::field(const QString& name) const {
    // Each name must point to the same source as the getter of that name: the palette for colour
    // roles, the resolved theme for the rest. The pointers lead into this object's members, so
    // they show new values after a `resolve`.
    const std::pair<const char*, const RGBA*> fields[] = {
        {"bgTop", &resolved_.bgTop},   {"bgBottom", &resolved_.bgBottom},
        {"panelTop", &resolved_.panelTop}, {"panelBottom", &resolved_.panelBottom},
        {"text", &palette_.text},      {"textSecondary", &palette_.secondary},
        {"accent", &palette_.accent},  {"accent2", &resolved_.accent2},
        {"accentText", &palette_.accentText}, {"kill", &resolved_.kill},
        {"killInk", &resolved_.killInk}, {"edge", &palette_.edge},
        {"glow", &palette_.glow},      {"surface", &palette_.surface},
    };
    for (const auto& [key, value] : fields) {
        if (name == QLatin1String(key)) return value;
    }
    // Names are matched exactly, with case; `at` turns this null into a transparent colour.
    return nullptr;
}

QColor ThemeEnvironment::at(const QString& name, double opacity) const {
    const RGBA* colour = field(name);
    // A stored alpha of 0.5 at opacity 1.6 gives 0.8, while 0.7 would give 1.12 and is held at 1.
    return colour ? StyleColor::at(*colour, opacity) : QColor(Qt::transparent);
}

QColor ThemeEnvironment::solid(const QColor& colour) const {
    QColor opaque = colour;
    opaque.setAlphaF(1);
    return opaque;
}

QString ThemeEnvironment::uiFont() const { return Fonts::ui(); }
QString ThemeEnvironment::monoFont() const { return Fonts::mono(); }
QString ThemeEnvironment::symbolFont() const { return Glyphs::viewFamily(); }
QString ThemeEnvironment::glyph(const QString& name) const { return Glyphs::text(name.toStdString()); }

}  // namespace lanternfig
