#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "BackgroundLook.h"
#include "ButtonLooks.h"
#include "DesktopAccessibility.h"
#include "HighlightLooks.h"
#include "Panel/MotionPolicy.h"
#include "Themes/Theme.h"
#include "Widget/WidgetPalette.h"

class QQuickWindow;

namespace lanternfig {

// What the views of one window draw with: the theme's colours, the opacity
// request, the motion budget and the desktop's accessibility preferences,
// with the looks of every control computed from them. A window the host
// draws in one colour (the desktop widget's tinted rendering modes) gets the
// tinted palette in its colour roles (`text` to `glow`, `glowOpacity`).
// Each window has its own (`forWindow`); a view outside any window sees the
// defaults: the default theme, opaque off, quiet hover, no motion effects
// but the cross-fade, and the desktop's preferences.
class ThemeEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString themeId READ themeId WRITE setThemeId NOTIFY themeChanged)
    Q_PROPERTY(bool isLight READ isLight NOTIFY themeChanged)
    Q_PROPERTY(QColor bgTop READ bgTop NOTIFY themeChanged)
    Q_PROPERTY(QColor bgBottom READ bgBottom NOTIFY themeChanged)
    Q_PROPERTY(QColor panelTop READ panelTop NOTIFY themeChanged)
    Q_PROPERTY(QColor panelBottom READ panelBottom NOTIFY themeChanged)
    Q_PROPERTY(QColor text READ text NOTIFY themeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY themeChanged)
    Q_PROPERTY(QColor accent2 READ accent2 NOTIFY themeChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY themeChanged)
    Q_PROPERTY(QColor kill READ kill NOTIFY themeChanged)
    Q_PROPERTY(QColor killInk READ killInk NOTIFY themeChanged)
    Q_PROPERTY(QColor edge READ edge NOTIFY themeChanged)
    Q_PROPERTY(QColor glow READ glow NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY themeChanged)
    Q_PROPERTY(QColor success READ success NOTIFY themeChanged)
    // The stop button's resting ink, for failures shown as text.
    Q_PROPERTY(QColor killRest READ killRest NOTIFY themeChanged)
    // How strongly glows show: 1, and 0 in a tinted rendering mode.
    Q_PROPERTY(qreal glowOpacity READ glowOpacity NOTIFY themeChanged)
    Q_PROPERTY(bool forceOpaque READ forceOpaque WRITE setForceOpaque NOTIFY lookChanged)
    Q_PROPERTY(bool richHover READ richHover WRITE setRichHover NOTIFY lookChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY lookChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY lookChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY themeChanged)
    Q_PROPERTY(bool followDesktop READ followDesktop WRITE setFollowDesktop NOTIFY followDesktopChanged)
    Q_PROPERTY(bool springyList READ springyList NOTIFY lookChanged)
    Q_PROPERTY(bool rollingCount READ rollingCount NOTIFY lookChanged)
    Q_PROPERTY(bool discoveryGlow READ discoveryGlow NOTIFY lookChanged)
    Q_PROPERTY(bool sporeBurst READ sporeBurst NOTIFY lookChanged)
    Q_PROPERTY(bool crossFade READ crossFade NOTIFY lookChanged)
    // -1 when the stop button's look is computed; else a KillVisualState.
    Q_PROPERTY(int forcedKillState READ forcedKillStateValue WRITE setForcedKillStateValue NOTIFY lookChanged)
    Q_PROPERTY(lanternfig::BackgroundLook background READ background NOTIFY lookChanged)
    // Grows on every change of the theme or the look: a binding that calls one
    // of the look functions reads it first, so it is re-evaluated with them.
    Q_PROPERTY(int revision READ revision NOTIFY lookChanged)
    Q_PROPERTY(QString uiFont READ uiFont CONSTANT)
    Q_PROPERTY(QString monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QString symbolFont READ symbolFont CONSTANT)

public:
    explicit ThemeEnvironment(QObject* parent = nullptr);

    // The environment of a window, made on first use with the desktop's
    // preferences followed; the shared default one for no window.
    static ThemeEnvironment* forWindow(QQuickWindow* window);

    // The catalogue theme; what the views draw is its increased-contrast
    // variant while the desktop asks for more contrast.
    const Theme& baseTheme() const { return base_; }
    const Theme& theme() const { return resolved_; }
    void setTheme(const Theme& theme);
    QString themeId() const;
    void setThemeId(const QString& id);
    // Full colour by default; a tinted mode draws the colour roles in
    // `primary` at their levels of emphasis (WidgetPalette).
    void setRenderingMode(WidgetRenderingMode mode, RGBA primary = {1, 1, 1, 1});
    const WidgetPalette& palette() const { return palette_; }

    bool isLight() const { return resolved_.isLight; }
    QColor bgTop() const;
    QColor bgBottom() const;
    QColor panelTop() const;
    QColor panelBottom() const;
    QColor text() const;
    QColor textSecondary() const;
    QColor accent() const;
    QColor accent2() const;
    QColor accentText() const;
    QColor kill() const;
    QColor killInk() const;
    QColor edge() const;
    QColor glow() const;
    QColor surface() const;
    QColor warning() const;
    QColor success() const;
    QColor killRest() const;
    qreal glowOpacity() const { return palette_.glowOpacity; }

    bool forceOpaque() const { return forceOpaque_; }
    void setForceOpaque(bool on);
    bool richHover() const { return richHover_; }
    void setRichHover(bool on);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    bool reduceTransparency() const { return reduceTransparency_; }
    void setReduceTransparency(bool on);
    bool increasedContrast() const { return increasedContrast_; }
    void setIncreasedContrast(bool on);
    bool followDesktop() const { return followDesktop_; }
    void setFollowDesktop(bool on);
    void applyDesktop(const DesktopAccessibility& preferences);

    const MotionEffects& motionEffects() const { return effects_; }
    void setMotionEffects(const MotionEffects& effects);
    // How the panel content sets the motion budget of its host: the rich
    // tier (the floating panel) with everything on unless the desktop asks
    // for less motion; the quiet tier (the popover) with nothing but the
    // cross-fade.
    Q_INVOKABLE void useTier(bool rich);
    bool springyList() const { return effects_.springyList; }
    bool rollingCount() const { return effects_.rollingCount; }
    bool discoveryGlow() const { return effects_.discoveryGlow; }
    bool sporeBurst() const { return effects_.sporeBurst; }
    bool crossFade() const { return effects_.crossFade; }

    std::optional<KillVisualState> forcedKillState() const { return forcedKill_; }
    void setForcedKillState(std::optional<KillVisualState> state);
    int forcedKillStateValue() const;
    void setForcedKillStateValue(int value);

    int revision() const { return revision_; }
    LookContext context() const { return {resolved_, richHover_, reduceMotion_}; }
    BackgroundLook background() const;
    Q_INVOKABLE lanternfig::IconButtonLook iconButton(bool hovering, bool pressed, bool focused, double spin,
                                                      const QColor& base) const;
    Q_INVOKABLE lanternfig::LinkButtonLook linkButton(bool hovering, bool pressed, bool focused, const QColor& base) const;
    Q_INVOKABLE lanternfig::PillLook pill(bool hovering, bool pressed, bool focused) const;
    Q_INVOKABLE lanternfig::KillButtonLook killButton(bool hovering, bool pressed, bool focused) const;
    Q_INVOKABLE lanternfig::RowHighlightLook rowHighlight(bool hovering, bool fresh) const;
    Q_INVOKABLE lanternfig::SporeLook spore(int index) const;
    // A theme colour by field name at an opacity (alpha multiplied, never
    // above 1), for the views' fills and borders.
    Q_INVOKABLE QColor at(const QString& field, double opacity) const;
    // The colour with full opacity, for opaque windows drawn in a theme
    // made for translucent panels.
    Q_INVOKABLE QColor solid(const QColor& colour) const;

    QString uiFont() const;
    QString monoFont() const;
    QString symbolFont() const;
    Q_INVOKABLE QString glyph(const QString& name) const;

signals:
    void themeChanged();
    void lookChanged();
    void followDesktopChanged();

private:
    void resolve();
    void reapplyTier();
    const RGBA* field(const QString& name) const;

    Theme base_;
    Theme resolved_;
    WidgetRenderingMode renderingMode_ = WidgetRenderingMode::fullColor;
    RGBA tint_{1, 1, 1, 1};
    WidgetPalette palette_;
    bool forceOpaque_ = false;
    bool richHover_ = false;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    bool increasedContrast_ = false;
    bool followDesktop_ = false;
    std::optional<bool> tierRich_;
    MotionEffects effects_ = MotionEffects::none();
    std::optional<KillVisualState> forcedKill_;
    int revision_ = 0;
};

}  // namespace lanternfig
