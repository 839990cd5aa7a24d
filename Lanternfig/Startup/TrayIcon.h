#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

namespace lanternfig {

// The application's icon in the panel's tray. Qt speaks the
// StatusNotifierItem protocol when the desktop has a watcher for it, and the
// older XEmbed tray otherwise; either way a tray that appears after start-up
// still receives the icon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr const char* toolTip = "Lanternfig";

    explicit TrayIcon(const std::string& themeID, QObject* parent = nullptr);

    // The app icon in the colours of a theme, drawn at whatever size the tray
    // asks for.
    static QIcon productMark(const std::string& themeID);

    void setThemeID(const std::string& themeID);
    bool isShown() const { return icon_.isVisible(); }
    QSystemTrayIcon& icon() { return icon_; }

signals:
    void panelRequested();
    void quitRequested();

private:
    QSystemTrayIcon icon_;
    QMenu menu_;
};

}  // namespace lanternfig
