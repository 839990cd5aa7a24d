#include "Startup/TrayIcon.h"

#include "AppIcon.h"
#include "Themes/Themes.h"

namespace lanternfig {

TrayIcon::TrayIcon(const std::string& themeID, QObject* parent) : QObject(parent) {
    icon_.setIcon(productMark(themeID));
    icon_.setToolTip(QString::fromLatin1(toolTip));
    menu_.addAction(QStringLiteral("Show Lanternfig"), this, &TrayIcon::panelRequested);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Lanternfig"), this, &TrayIcon::quitRequested);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit panelRequested();
    });
    icon_.show();
}

QIcon TrayIcon::productMark(const std::string& themeID) { return AppIcon::icon(Themes::theme(themeID)); }

void TrayIcon::setThemeID(const std::string& themeID) { icon_.setIcon(productMark(themeID)); }

}  // namespace lanternfig
