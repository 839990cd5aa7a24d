#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace lanternfig {

// The desktop's accessibility preferences as the settings portal reports
// them. Each desktop speaks its own namespace, so every source keeps its own
// answer and a preference is on when any source that answered asks for it;
// a source that never answered counts as off.
struct DesktopAccessibility {
    // org.freedesktop.appearance
    std::optional<bool> portalReducedMotion;
    std::optional<bool> portalHighContrast;
    // org.gnome.desktop.interface and org.gnome.desktop.a11y.interface
    std::optional<bool> gnomeAnimations;
    std::optional<bool> gnomeHighContrast;
    // org.kde.kdeglobals.KDE: an animation speed of 0 turns animations off
    std::optional<double> kdeAnimationFactor;

    bool reduceMotion() const;
    bool increasedContrast() const;
    // No desktop publishes a reduce-transparency preference through the
    // portal, so it is always off.
    bool reduceTransparency() const { return false; }

    // Takes one (namespace, key, value) of the portal; anything not known
    // here, or of a type that does not fit, is ignored.
    void apply(const QString& space, const QString& key, const QVariant& value);

    // KDE's own settings file (kdeglobals), for a session without a portal:
    // its animation speed, as the portal would report it. A missing file or
    // key changes nothing.
    void applyKdeGlobals(const QString& path);

    // The namespaces to read.
    static QStringList namespaces();

    bool operator==(const DesktopAccessibility&) const = default;
};

}  // namespace lanternfig
