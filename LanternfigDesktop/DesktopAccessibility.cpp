/*
 * Collects animation and contrast preferences from several desktops into one pair of answers.
 * apply() unwraps a value, converts it by its type and stores it in the field of the source it
 * came from; reduceMotion() and increasedContrast() then combine the fields each time they are
 * asked. applyKdeGlobals() feeds the file's value through the same apply(), so both routes share
 * one conversion.
 */
#include "DesktopAccessibility.h"

#include <QDBusVariant>
#include <QFileInfo>
#include <QSettings>

namespace lanternfig {

namespace {

// The portal wraps every value in a variant, sometimes twice.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<bool> asBool(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool();
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == "true") return true;
        if (text == "false") return false;
    }
    return std::nullopt;
}

std::optional<double> asNumber(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A bool converts to 0 or 1 in QVariant, so it is turned away by type; numeric text passes,
    // which the INI file needs because QSettings hands its values back as strings.
    if (!ok || value.metaType() == QMetaType::fromType<bool>()) return std::nullopt;
    return number;
}

}  // namespace

bool DesktopAccessibility::reduceMotion() const {
    // The GNOME and KDE fields say the opposite, that animations are on, so their defaults for no
    // answer are true and 1.0.
    return portalReducedMotion.value_or(false) || !gnomeAnimations.value_or(true) ||
           kdeAnimationFactor.value_or(1.0) == 0.0;
}

bool DesktopAccessibility::increasedContrast() const {
    return portalHighContrast.value_or(false) || gnomeHighContrast.value_or(false);
}

void DesktopAccessibility::apply(const QString& space, const QString& key, const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    if (space == "org.freedesktop.appearance") {
        // Both are enumerations: 0 no preference, 1 reduced motion or more contrast.
        if (key == "reduced-motion") {
            // Any number but 1 stores false, which withdraws an earlier request; a value that is
            // no number leaves the last answer standing.
            if (auto n = asNumber(value)) portalReducedMotion = *n == 1;
        } else if (key == "contrast") {
            if (auto n = asNumber(value)) portalHighContrast = *n == 1;
        }
    } else if (space == "org.gnome.desktop.interface" && key == "enable-animations") {
        if (auto b = asBool(value)) gnomeAnimations = *b;
    } else if (space == "org.gnome.desktop.a11y.interface" && key == "high-contrast") {
        if (auto b = asBool(value)) gnomeHighContrast = *b;
    } else if (space == "org.kde.kdeglobals.KDE" && key == "AnimationDurationFactor") {
        if (auto n = asNumber(value)) kdeAnimationFactor = *n;
    }
}

void DesktopAccessibility::applyKdeGlobals(const QString& path) {
    if (!QFileInfo(path).isFile()) return;
    const QSettings file(path, QSettings::IniFormat);
    const QVariant factor = file.value("KDE/AnimationDurationFactor");
    if (factor.isValid()) apply("org.kde.kdeglobals.KDE", "AnimationDurationFactor", factor);
}

QStringList DesktopAccessibility::namespaces() {
    return {"org.freedesktop.appearance", "org.gnome.desktop.interface", "org.gnome.desktop.a11y.interface",
            "org.kde.kdeglobals.KDE"};
}

}  // namespace lanternfig
