/*
 * Builds the application's long-lived parts in dependency order and connects them: settings and
 * notifier first, then the model with its sync and widgets, then tray, panels and settings window.
 * Requests from the tray and from the bus end in the same few methods, which tell the model that a
 * panel is shown before the panel hosts act. The shortcuts are attached separately through
 * serveShortcuts, which lends them the model's recent scan and its way of stopping servers.
 */
#include "Startup/AppStartup.h"

#include <QApplication>
#include <QTimer>


#include "Floating/FloatingPanelController.h"
#include "Model/AppModel.h"
#include "Notifications/SystemNotifier.h"
#include "Settings/SettingsStore.h"
#include "Startup/AppLog.h"
#include "Shortcuts/ShortcutsAdaptor.h"
#include "Startup/ApplicationBus.h"
#include "Startup/PanelHosts.h"
#include "Startup/PowerProfileMonitor.h"
#include "SettingsWindow/SettingsWindowCoordinator.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "Stopping/CompanionClient.h"
#include "Stopping/KillCoordinator.h"
#include "Sync/SyncController.h"
#include "Startup/TrayIcon.h"
#include "Support/UserAccount.h"
#include "Widget/WidgetPublisher.h"
#include "Widget/WidgetStore.h"

namespace lanternfig {

AppStartup::AppStartup(ApplicationBus& bus, QObject* parent) : QObject(parent) {
    auto settings = SettingsStore::standard();
    notifier_ = std::make_shared<SystemNotifier>();

    // The real user's home, as the Companion computes it, whatever $HOME says.
    std::string home = realHomeDirectory().value_or(qEnvironmentVariable("HOME").toStdString());

    power_ = std::make_unique<PowerProfileMonitor>();
    AppModel::Steps steps = AppModel::Steps::standard();
    // Holds a plain pointer, so power_ must exist for as long as the model may run this step.
    steps.isPowerSaver = [power = power_.get()] { return power->isPowerSaver(); };
    model_ = std::make_unique<AppModel>(std::move(settings), notifier_,
                                        std::make_shared<CompanionClient>(CompanionConnection::atHome(home)),
                                        std::move(steps));
    // Made with the model, but nothing of it runs before start(): no port,
    // no advertisement, no keyring while remote access is off.
    sync_ = std::make_unique<SyncController>(model_->settings(), model_->companionClient(), notifier_);
    model_->setSync(sync_.get());

    // Without a widget store the model simply gets no publisher.
    if (auto store = WidgetStore::appGroup()) {
        model_->setWidgets(std::make_shared<WidgetPublisher>(*store, widgetHeartbeatSeconds));
    }

    // Comes after sync and widgets are attached, so the model has both from its first moment of
    // running.
    model_->start();
    tray_ = std::make_unique<TrayIcon>(model_->settings().themeID());
    panels_ = std::make_unique<PanelHosts>(*model_);
    // With panels_ as the context object, the connection ends when the panels are destroyed, and
    // the lambda cannot reach them afterwards.
    connect(this, &AppStartup::floatingRestoreDue, panels_.get(),
            [this] { panels_->floating().restoreAtLaunch(); });
    connect(this, &AppStartup::panelRequested, panels_.get(),
            [this] { panels_->togglePopover(trayIconGeometry()); });
    // The signal is handled directly, so the floating panel is restored before the tray check
    // decides whether to bring a panel forward. The timer is tied to this object and does not fire
    // once it is gone.
    QTimer::singleShot(floatingRestoreDelay, this, [this] {
        emit floatingRestoreDue();
        // Without a tray nothing else could ever open a panel.
        if (!tray_->hadTrayAtStart()) bringForward();
    });

    connect(tray_.get(), &TrayIcon::panelRequested, this, &AppStartup::showPanel);
    connect(tray_.get(), &TrayIcon::quitRequested, qApp, &QCoreApplication::quit);
    // The icon was made with the theme of that moment; this keeps it in step with later changes.
    connect(&model_->settings(), &SettingsStore::themeIDChanged, this,
            [this] { tray_->setThemeID(model_->settings().themeID()); });
    if (!tray_->hadTrayAtStart()) {
        qCWarning(appLog) << "no system tray yet; the icon appears when the desktop shows one";
    }

    connect(&bus, &ApplicationBus::activationRequested, this, &AppStartup::bringForward);

    settingsWindow_ = std::make_unique<SettingsWindowCoordinator>(
        panels_->engine(), &panels_->theme(), [this]() {
            // Runs for each new window, so the sources are taken from the live model and sync.
            // Both are plain pointers that the window's phone tab must not outlive.
            PhoneTabModel::Sources phone{sync_.get(), [model = model_.get()] { return model->servers(); }};
            auto window = std::make_unique<SettingsWindowModel>(model_->settings(), notifier_, std::move(phone));
            // The phone tab's model is the receiver, so the connection disappears with its window
            // and repeated openings do not pile up.
            connect(model_.get(), &AppModel::serversChanged, window->phone(), &PhoneTabModel::serversChanged);
            return window;
        });
    connect(panels_.get(), &PanelHosts::settingsRequested, settingsWindow_.get(), &SettingsWindowCoordinator::show);
    connect(&bus, &ApplicationBus::settingsRequested, settingsWindow_.get(), &SettingsWindowCoordinator::show);
}

AppStartup::~AppStartup() {
    // The model was given a plain pointer to sync_. It is cleared before the members are
    // destroyed, so the model cannot use a sync that is already gone.
    if (model_) model_->setSync(nullptr);
}

void AppStartup::serveShortcuts(ShortcutsAdaptor& shortcuts) {
    // The maker is called on the shortcuts' pool threads, so it works from the captured scan and
    // not from this object.
    shortcuts.setServiceMaker([warm = model_->warmScan()](bool probe) {
        ServerService service = ServerService::live(probe);
        // A port the last pass did not see may have been taken since: that
        // one port is looked at afresh.
        service.scan = [warm, fresh = std::move(service.scan)](std::optional<std::int64_t> port) {
            // The recent result is used for a whole list even when empty, but for a single port
            // only when it found something. If port 3000 is missing from the last pass, the empty
            // list is passed over and 3000 is scanned anew; with no recent result, the scan is
            // always fresh.
            if (auto servers = warm->recent(port); servers && (!port || !servers->empty())) return std::move(*servers);
            return fresh(port);
        };
        return service;
    });
    // Keeps a pointer into the model, so the model must outlive the stops that shortcuts can still
    // ask for.
    shortcuts.setStopper([kill = &model_->kill()](const Server& server, bool force,
                                                   ShortcutsAdaptor::KillDone done) {
        kill->stopNow(server, force, std::move(done));
    });
}

// Toggles the popover, as a click on the tray icon should, whereas bringForward serves requests to
// make the application visible.
void AppStartup::showPanel() {
    model_->panelShown();
    emit panelRequested();
}

void AppStartup::bringForward() {
    model_->panelShown();
    panels_->bringForward(trayIconGeometry());
}

// The popover opens by the tray icon when the tray says where it is.
std::optional<QRect> AppStartup::trayIconGeometry() const {
    // An invalid rectangle means the tray gave no position; the panels then get none, rather than
    // a meaningless one.
    const QRect icon = tray_->icon().geometry();
    return icon.isValid() ? std::optional<QRect>(icon) : std::nullopt;
}

}  // namespace lanternfig
