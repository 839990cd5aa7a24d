#pragma once

#include <QObject>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace lanternfig {

class AppModel;
class PanelHosts;
class ApplicationBus;
class PowerProfileMonitor;
class SettingsWindowCoordinator;
class ShortcutsAdaptor;
class SyncController;
class SystemNotifier;
class TrayIcon;

// Builds the application's long-lived objects in their fixed order and
// starts monitoring: settings, notifier, the Companion's socket path, the
// model with its Companion client, the widget publisher, the first pass at
// once, and 0.6 s later the floating panel's restore. Everything lives until
// the application quits.
class AppStartup : public QObject {
    Q_OBJECT
public:
    // How long after launch the floating panel may reopen, so it does not
    // race the tray icon and the first pass for the first frame.
    static constexpr std::chrono::milliseconds floatingRestoreDelay{600};
    static constexpr int widgetHeartbeatSeconds = 60;

    explicit AppStartup(ApplicationBus& bus, QObject* parent = nullptr);
    ~AppStartup() override;

    AppModel& model() const { return *model_; }
    // The phone sync; it opens nothing until remote access is on.
    SyncController& sync() const { return *sync_; }
    TrayIcon* trayIcon() const { return tray_.get(); }
    PanelHosts& panels() const { return *panels_; }
    SettingsWindowCoordinator& settingsWindow() const { return *settingsWindow_; }

    // The tray was clicked: the popover opens or closes.
    void showPanel();
    // A second launch or the desktop asked for the application: the panel
    // that shows comes to the front, else the popover opens.
    void bringForward();
    // The session bus's shortcuts answer from the model's last pass where it
    // is recent (a port it did not see is scanned afresh), and stop through
    // the model's own stop.
    void serveShortcuts(ShortcutsAdaptor& shortcuts);

signals:
    // 0.6 s after launch: the floating panel reopens when its saved state says so.
    void floatingRestoreDue();
    // The tray asked for the popover.
    void panelRequested();

private:
    std::optional<QRect> trayIconGeometry() const;

    std::shared_ptr<SystemNotifier> notifier_;
    std::unique_ptr<PowerProfileMonitor> power_;
    std::unique_ptr<AppModel> model_;
    // After the model, which holds it: it goes first.
    std::unique_ptr<SyncController> sync_;
    std::unique_ptr<TrayIcon> tray_;
    // Last: the panels show the model and go first.
    std::unique_ptr<PanelHosts> panels_;
    // The one settings window, asked for by either panel or on the bus.
    std::unique_ptr<SettingsWindowCoordinator> settingsWindow_;
};

}  // namespace lanternfig
