#pragma once

#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>

#include "ProgramTheme.h"

class QRect;

namespace lanternfig {

class AppModel;
class FloatingPanelController;
class PanelContentModel;
class PopoverWindow;

// The two surfaces of the server list and what joins them to the model: the
// popover the tray opens, the floating panel with its controller, the row
// actions of each surface, the theme, and the stop card's hold on the
// floating panel's opacity.
class PanelHosts : public QObject {
    Q_OBJECT

public:
    explicit PanelHosts(AppModel& model, QObject* parent = nullptr);
    ~PanelHosts() override;

    FloatingPanelController& floating() const { return *controller_; }
    PopoverWindow& popover() const { return *popover_; }
    PanelContentModel& popoverContent() const { return *popoverContent_; }
    PanelContentModel& floatingContent() const { return *floatingContent_; }
    QQmlEngine& engine() { return engine_; }
    ProgramTheme& theme() { return theme_; }

    // The tray was activated: the popover opens by the icon, or closes.
    // While the floating panel shows, the popover opens beside it.
    void togglePopover(std::optional<QRect> trayIcon);
    // The application was asked to show itself (a second launch): the
    // floating panel comes to the front when it shows, else the popover opens.
    void bringForward(std::optional<QRect> trayIcon);

signals:
    // The settings window was asked for (from either panel).
    void settingsRequested();

private:
    AppModel& model_;
    QQmlEngine engine_;
    // The theme setting; every window of the application follows it.
    ProgramTheme theme_;
    std::unique_ptr<PanelContentModel> popoverContent_;
    std::unique_ptr<PanelContentModel> floatingContent_;
    std::unique_ptr<PopoverWindow> popover_;
    std::unique_ptr<FloatingPanelController> controller_;
};

}  // namespace lanternfig
