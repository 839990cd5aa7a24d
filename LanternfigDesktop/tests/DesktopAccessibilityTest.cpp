/*
 * Checks how settings from different desktops become the preferences for reduced motion and
 * increased contrast. Answers go in through apply as namespace, key and value, or are read from a
 * KDE settings file, and the getters give the combined result. An answer replaces the earlier one
 * for the same key, while across different keys one that asks for a preference is enough. Unknown
 * keys, unusable values and unreadable files leave the preferences off.
 */
#include "DesktopAccessibility.h"

#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lanternfig {
namespace {

// One answer, in the argument order of apply.
struct Setting {
    const char* space;
    const char* key;
    QVariant value;
};

TEST(DesktopAccessibility, EachDesktopsKeysAndAnySourceTurnsAPreferenceOn) {
    struct Row {
        const char* name;
        std::vector<Setting> settings;
        bool reduceMotion, increasedContrast;
    };
    // The keys differ in direction: reduced-motion turns the preference on with 1,
    // enable-animations with false, and AnimationDurationFactor with 0, as a number or as text. A
    // factor of 0.5 still animates. A value may sit inside several D-Bus variants and has to be
    // unwrapped down to the plain one.
    const Row rows[] = {
        {"nothing answered", {}, false, false},
        {"portal reduced motion", {{"org.freedesktop.appearance", "reduced-motion", QVariant(1u)}}, true, false},
        {"portal no preference", {{"org.freedesktop.appearance", "reduced-motion", QVariant(0u)}}, false, false},
        {"portal contrast", {{"org.freedesktop.appearance", "contrast", QVariant(1u)}}, false, true},
        {"GNOME animations off", {{"org.gnome.desktop.interface", "enable-animations", QVariant(false)}}, true, false},
        {"GNOME animations on", {{"org.gnome.desktop.interface", "enable-animations", QVariant(true)}}, false, false},
        {"GNOME high contrast", {{"org.gnome.desktop.a11y.interface", "high-contrast", QVariant(true)}}, false, true},
        {"KDE animation speed 0", {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.0)}}, true, false},
        {"KDE speed as text", {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(QString("0"))}}, true,
         false},
        {"KDE slow animations", {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", QVariant(0.5)}}, false, false},
        {"wrapped twice", {{"org.gnome.desktop.interface", "enable-animations",
                            QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(false)))))}},
         true, false},
        {"a wrong type is ignored", {{"org.gnome.desktop.interface", "enable-animations", QVariant(QString("maybe"))}},
         false, false},
        {"unknown keys are ignored", {{"org.gnome.desktop.interface", "gtk-theme", QVariant(QString("x"))}}, false,
         false},
        {"one source on, another off",
         {{"org.freedesktop.appearance", "reduced-motion", QVariant(0u)},
          {"org.gnome.desktop.interface", "enable-animations", QVariant(false)}},
         true, false},
    };
    for (const Row& row : rows) {
        // A new object for each row, because answers add up within one object.
        DesktopAccessibility preferences;
        for (const Setting& s : row.settings) preferences.apply(s.space, s.key, s.value);
        EXPECT_EQ(preferences.reduceMotion(), row.reduceMotion) << row.name;
        EXPECT_EQ(preferences.increasedContrast(), row.increasedContrast) << row.name;
        // None of the keys in the table may switch on reduced transparency.
        EXPECT_FALSE(preferences.reduceTransparency()) << row.name;
    }
}

TEST(DesktopAccessibility, ALaterChangeOfTheSameKeyReplacesTheEarlierAnswer) {
    DesktopAccessibility preferences;
    preferences.apply("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(preferences.reduceMotion());
    // The answer has to be remembered by key: a flag that could only be switched on would stay
    // true here.
    preferences.apply("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_FALSE(preferences.reduceMotion());
}

TEST(DesktopAccessibility, KdesOwnSettingsFileWhenThereIsNoPortal) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Row {
        const char* content;
        bool reduceMotion;
    };
    // Only a factor of 0 in the file counts; a missing key or text that is not a settings file
    // means no preference.
    const Row rows[] = {
        {"[General]\nColorScheme=BreezeDark\n\n[KDE]\nAnimationDurationFactor=0\nLookAndFeelPackage=x\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nSingleClick=false\n", false},
        {"not a settings file at all", false},
    };
    for (const Row& row : rows) {
        const QString path = folder.filePath("kdeglobals");
        QFile file(path);
        // The rows share one path, so truncating keeps the end of a longer earlier text out of a
        // shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.content);
        // Closing writes out the buffered text before the file is read again by its path.
        file.close();
        DesktopAccessibility preferences;
        preferences.applyKdeGlobals(path);
        EXPECT_EQ(preferences.reduceMotion(), row.reduceMotion) << row.content;
    }
    DesktopAccessibility missing;
    missing.applyKdeGlobals(folder.filePath("no-such-file"));
    // Compares the whole object with a default one, so a missing file may not change anything that
    // equality covers.
    EXPECT_EQ(missing, DesktopAccessibility{});
}

}  // namespace
}  // namespace lanternfig
