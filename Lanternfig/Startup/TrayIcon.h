#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

class QDBusServiceWatcher;

namespace lanternfig {

class StatusNotifierItem;

// The application's icon in the panel's tray. Qt speaks the
// StatusNotifierItem protocol when the desktop has such a tray at start-up,
// and the older XEmbed tray otherwise, which it also finds when it appears
// later. A StatusNotifierItem tray that appears later gets the icon from
// StatusNotifierItem below, since Qt decides only once.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr const char* toolTip = "Lanternfig";

    explicit TrayIcon(const std::string& themeID, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The app icon in the colours of a theme, drawn at whatever size the tray
    // asks for.
    static QIcon productMark(const std::string& themeID);

    void setThemeID(const std::string& themeID);
    // Whether a tray was there at start-up.
    bool hadTrayAtStart() const { return trayAtStart_; }
    QSystemTrayIcon& icon() { return icon_; }

signals:
    void panelRequested();
    void quitRequested();

private slots:
    void trayAppeared();

private:
    QIcon mark_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    bool trayAtStart_ = false;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::unique_ptr<StatusNotifierItem> item_;
};

}  // namespace lanternfig
