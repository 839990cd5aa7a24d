/*
 * Makes the settings window's C++ models and its QML pages known to QML under one module URI. The
 * models are registered by name only, so QML can use instances it is handed but cannot create
 * them, while the pages are registered by resource URL. It has to run before QML that imports the
 * module is loaded.
 */
#include "SettingsWindow/SettingsWindowTypes.h"

#include <QQmlEngine>
#include <QUrl>

#include "SettingsWindow/SettingsWindowModel.h"
#include "StyleTypes.h"

namespace lanternfig::SettingsWindowTypes {

namespace {

constexpr char settingsUri[] = "Lanternfig.SettingsWindow";
constexpr const char* pages[] = {"SettingsPage", "SettingsSection", "SettingSwitch", "Caption", "TextButton", "ButtonRow", "GeneralTab",
                                 "AppearanceTab", "ThemeSwatch",    "NotificationsTab", "PrivacyTab", "AboutTab",
                                 "PhoneTab",     "PairingSection",  "PhoneDetails"};

}  // namespace

void registerTypes() {
    // A plain flag without a lock, so calls must come from one thread.
    static bool done = false;
    if (done) return;
    done = true;
    StyleTypes::registerTypes();
    qmlRegisterUncreatableType<SettingsWindowModel>(settingsUri, 1, 0, "SettingsWindowModel", "Made by the coordinator");
    qmlRegisterUncreatableType<GeneralTabModel>(settingsUri, 1, 0, "GeneralTabModel", "Made by the window model");
    qmlRegisterUncreatableType<AppearanceTabModel>(settingsUri, 1, 0, "AppearanceTabModel", "Made by the window model");
    qmlRegisterUncreatableType<NotificationsTabModel>(settingsUri, 1, 0, "NotificationsTabModel",
                                                      "Made by the window model");
    qmlRegisterUncreatableType<PhoneTabModel>(settingsUri, 1, 0, "PhoneTabModel", "Made by the window model");
    for (const char* name : pages) {
        // The entry is both file name and type name: "Caption" loads Caption.qml as Caption, so
        // the two must be renamed together.
        qmlRegisterType(QUrl(QStringLiteral("qrc:/lanternfig/app/SettingsWindow/%1.qml").arg(QLatin1String(name))),
                        settingsUri, 1, 0, name);
    }
}

}  // namespace lanternfig::SettingsWindowTypes
