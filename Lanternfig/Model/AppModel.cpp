#include "Model/AppModel.h"

#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string_view>

#include "Model/StandardScan.h"
#include "Model/SyncHosting.h"
#include "Notifications/Notifying.h"
#include "Settings/SettingsStore.h"
#include "Stopping/CompanionControlling.h"
#include "Stopping/KillCoordinator.h"
#include "Stopping/WatchedCompanion.h"
#include "Widget/WidgetData.h"
#include "Widget/WidgetPublisher.h"

namespace lanternfig {

namespace {

std::string hostSourceName() {
    std::string name = QSysInfo::machineHostName().toStdString();
    return name.empty() ? AppModel::noHostNameText : name;
}

}  // namespace

AppModel::Steps AppModel::Steps::standard() {
    Steps steps;
    steps.scanner = StandardScan::scanner();
    steps.enrich = StandardScan::enricher();
    steps.scheduler = std::make_shared<TimerScheduler>();
    steps.isPowerSaver = [] { return false; };
    return steps;
}

AppModel::AppModel(std::unique_ptr<SettingsStore> settings, std::shared_ptr<Notifying> notifier,
                   std::shared_ptr<CompanionControlling> companion, Steps steps, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      notifier_(std::move(notifier)),
      companionClient_(std::move(companion)),
      steps_(std::move(steps)),
      sourceName_(hostSourceName()),
      lastOptions_(settings_->listOptions()),
      worker_(QStringLiteral("lanternfig-poll")) {
    kill_ = std::make_unique<KillCoordinator>(companionClient_, ProtectionPolicy::current());
    // The model owns the coordinator, so it is there whenever the callback runs.
    kill_->onStopped = [this](const Server& server) { noteStopped(server); };
    if (companionClient_) {
        sharedCompanion_ = std::make_shared<WatchedCompanion>(
            companionClient_,
            WatchedCompanion::Watcher{this, [this](const std::string& id) { remoteStopSent(id); },
                                      [this](const std::string& id, const CompanionKillAnswer& answer) {
                                          remoteStopAnswered(id, answer);
                                      }});
    }
    if (!steps_.scheduler) steps_.scheduler = std::make_shared<TimerScheduler>();
    if (!steps_.isPowerSaver) steps_.isPowerSaver = [] { return false; };
    if (!steps_.clock) steps_.clock = Timestamp::now;

    // Changes from the settings window or an edit of the file take effect at
    // once: the list is filtered and sorted again, the widget shows the new
    // theme, and the pause before the next pass uses the new interval.
    connect(settings_.get(), &SettingsStore::listOptionsChanged, this, &AppModel::reapplyListOptions);
    connect(settings_.get(), &SettingsStore::themeIDChanged, this, [this] {
        if (hasScanned_) publishWidgets();
    });
    connect(settings_.get(), &SettingsStore::pollIntervalChanged, this, [this] {
        if (started_ && !passRunning_) scheduleNextPass();
    });
}

AppModel::~AppModel() = default;

void AppModel::setSync(SyncHosting* sync) {
    sync_ = sync;
    if (sync_) sync_->onRemoteStop = [this](const std::string& id) { noteRemoteStop(id); };
}

double AppModel::pollDelay(double interval, bool powerSaver) {
    // The store keeps what it is given; the loop itself needs a finite delay
    // of at least a second.
    double seconds = std::isfinite(interval) ? std::clamp(interval, SettingsStore::minPollInterval,
                                                          SettingsStore::maxPollInterval)
                                             : SettingsStore::defaultPollInterval;
    return powerSaver ? std::max(powerSaverMinimumDelay, powerSaverFactor * seconds) : seconds;
}

void AppModel::start() {
    if (started_) return;
    started_ = true;
    refreshCompanion();
    if (sync_ && settings_->remoteAccessEnabled()) {
        sync_->startAtLaunch();
    } else if (sync_) {
        sync_->launchWithoutRemoteAccess();
    }
    refresh();
}

void AppModel::refresh() {
    if (passRunning_) {
        passPending_ = true;
        return;
    }
    beginPass();
}

void AppModel::panelShown() {
    refreshCompanion();
    refresh();
}

void AppModel::refreshCompanion() {
    if (!companionClient_) return;
    companionClient_->status(this, [this](const CompanionAvailability& answer) { setCompanion(answer); });
}

void AppModel::beginPass() {
    passRunning_ = true;
    ++generation_;
    const std::uint64_t pass = ++passesBegun_;
    // A pass waits for its probes at most one interval, so one slow server
    // cannot hold the whole list back; its answer shows on a later pass.
    const auto deadline = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(settings_->pollInterval()));
    worker_.run([this, scanner = steps_.scanner, enrich = steps_.enrich, clock = steps_.clock, deadline, pass] {
        ScanResult result;
        result.pass = pass;
        try {
            result.servers = enrich(scanner(clock()), clock(), deadline);
        } catch (const std::exception&) {
            // The panels show one sentence; the details would mean nothing there.
        }
        QMetaObject::invokeMethod(this, [this, result = std::move(result)]() mutable { ingest(std::move(result)); },
                                  Qt::QueuedConnection);
    });
}

std::set<std::uint16_t> AppModel::suppressedPorts(Timestamp now) {
    // A stop on its way counts from the moment it is sent: the server leaves
    // before the Companion has finished watching its port and answered.
    std::set<std::uint16_t> ports(kill_->portsBeingStopped().begin(), kill_->portsBeingStopped().end());
    for (const auto& [id, port] : remoteStopsOut_) ports.insert(port);
    for (auto entry = recentlyStopped_.begin(); entry != recentlyStopped_.end();) {
        if (now - entry->second < stopSuppression) {
            ports.insert(entry->first);
            ++entry;
        } else {
            entry = recentlyStopped_.erase(entry);
        }
    }
    return ports;
}

void AppModel::ingest(ScanResult result) {
    if (!result.servers) {
        warmScan_->forget();
        setScanError(std::string(scanFailedText));
        finishPass(false);
        return;
    }
    if (companionClient_ && leftUnexplained(*result.servers)) {
        // The command-line tool stops through the Companion alone: before
        // a server that left is told of as stopped, the Companion says
        // whether one of our programs stopped it.
        auto servers = std::make_shared<std::vector<Server>>(std::move(*result.servers));
        const std::uint64_t pass = result.pass;
        companionClient_->status(this, [this, servers, pass](const CompanionAvailability& answer) {
            setCompanion(answer);
            noteStopsElsewhere(answer);
            ingestPass(std::move(*servers), pass, true);
        });
        return;
    }
    ingestPass(std::move(*result.servers), result.pass, false);
}

bool AppModel::leftUnexplained(const std::vector<Server>& scan) {
    if (!settings_->notifications().disappeared) return false;
    std::set<std::string_view> present;
    for (const auto& server : scan) present.insert(server.id);
    const std::set<std::uint16_t> stopped = suppressedPorts(steps_.clock());
    for (const auto& [id, server] : engine_.tracker().active()) {
        if (!present.contains(id) && !stopped.contains(server.endpoint.port)) return true;
    }
    return false;
}

void AppModel::noteStopsElsewhere(const CompanionAvailability& answer) {
    if (!answer.isAvailable()) return;
    const auto& active = engine_.tracker().active();
    for (const auto& id : answer.status.recentStops) {
        if (auto found = active.find(id); found != active.end()) {
            recentlyStopped_[found->second.endpoint.port] = steps_.clock();
        }
    }
}

void AppModel::ingestPass(std::vector<Server> servers, std::uint64_t pass, bool companionAsked) {
    // After the Companion's answer too: a stop may have ended while it was asked.
    dropStoppedFrom(servers, pass);
    warmScan_->publish(servers);
    Timestamp now = steps_.clock();
    const ListOptions options = settings_->listOptions();
    apply(engine_.ingest(servers, now, options, settings_->notifications(), suppressedPorts(now)), options);
    lastIngested_ = std::move(servers);
    lastIngestedAt_ = now;
    setScanError(std::nullopt);

    if (sync_ && sync_->hasHost() && companionClient_ && !companionAsked) {
        companionClient_->status(this, [this](const CompanionAvailability& answer) {
            setCompanion(answer);
            finishPass(true);
        });
        return;
    }
    finishPass(true);
}

void AppModel::apply(MonitorEngine::Output output, const ListOptions& options) {
    setServers(std::move(output.visible));
    setHiddenCount(static_cast<int>(output.hiddenCount));
    setRecentlyGone(std::move(output.recentlyGone));
    lastOptions_ = options;
    kill_->serversSeen(output.all);
    if (notifier_) {
        for (const auto& request : output.notifications) notifier_->post(request);
    }
}

// The last scan again without the server, as of its own time: the server
// goes to the recently stopped, and nothing else changes. Its port counts
// as stopped already, so its going is no news.
void AppModel::leaveOutStopped(const std::string& serverID) {
    stoppedIDs_[serverID] = passesBegun_;
    const auto found = std::find_if(lastIngested_.begin(), lastIngested_.end(),
                                    [&serverID](const Server& server) { return server.id == serverID; });
    if (found == lastIngested_.end()) return;
    lastIngested_.erase(found);
    warmScan_->leaveOut(serverID);
    const ListOptions options = settings_->listOptions();
    apply(engine_.ingest(lastIngested_, lastIngestedAt_, options, settings_->notifications(),
                         suppressedPorts(steps_.clock())),
          options);
    if (sync_) sync_->publish(servers_, canStop());
    publishWidgets();
}

void AppModel::dropStoppedFrom(std::vector<Server>& scanned, std::uint64_t pass) {
    for (auto stopped = stoppedIDs_.begin(); stopped != stoppedIDs_.end();) {
        if (pass > stopped->second) {
            stopped = stoppedIDs_.erase(stopped);
            continue;
        }
        std::erase_if(scanned, [&](const Server& server) { return server.id == stopped->first; });
        ++stopped;
    }
}

void AppModel::finishPass(bool good) {
    setHasScanned(true);
    setLastScan(steps_.clock());
    if (good) {
        // After the pass has its finish time, so the widget's "updated" time
        // is the time of the list it carries.
        if (sync_) sync_->publish(servers_, canStop());
        publishWidgets();
    }
    passRunning_ = false;
    emit passFinished();
    if (passPending_) {
        passPending_ = false;
        beginPass();
        return;
    }
    if (started_) scheduleNextPass();
}

void AppModel::scheduleNextPass() {
    const std::uint64_t generation = ++generation_;
    double delay = pollDelay(settings_->pollInterval(), steps_.isPowerSaver());
    steps_.scheduler->after(delay, this, [this, generation] {
        if (generation == generation_) refresh();
    });
}

void AppModel::reapplyListOptions() {
    const ListOptions options = settings_->listOptions();
    if (options == lastOptions_) return;
    MonitorEngine::Presentation presentation = engine_.reapply(options);
    setServers(std::move(presentation.visible));
    setHiddenCount(static_cast<int>(presentation.hiddenCount));
    lastOptions_ = options;
}

void AppModel::publishWidgets() {
    if (!widgets_) return;
    WidgetSource source;
    source.id = localSourceID;
    source.name = sourceName_;
    source.updatedAt = lastScan_.value_or(steps_.clock());
    source.canStop = canStop();
    source.revoked = false;
    source.servers.reserve(servers_.size());
    for (const auto& server : servers_) source.servers.emplace_back(server);
    // The write flushes to disk, which can take long on a busy disk: never on the GUI thread.
    worker_.run([this, publisher = widgets_, themeID = settings_->themeID(), source = std::move(source),
                 now = steps_.clock()]() mutable {
        bool wrote = publisher->update(themeID, {std::move(source)}, now);
        QMetaObject::invokeMethod(this, [this, wrote] { emit widgetsPublished(wrote); }, Qt::QueuedConnection);
    });
}

void AppModel::noteStopped(const Server& server) {
    recentlyStopped_[server.endpoint.port] = steps_.clock();
    leaveOutStopped(server.id);
    refresh();
}

void AppModel::noteRemoteStop(const std::string& serverID) {
    auto found = std::find_if(servers_.begin(), servers_.end(),
                              [&serverID](const Server& server) { return server.id == serverID; });
    if (found == servers_.end()) return;
    recentlyStopped_[found->endpoint.port] = steps_.clock();
    refresh();
}

void AppModel::remoteStopSent(const std::string& serverID) {
    // Any tracked server, not only the listed ones: the list may have
    // changed since the phone saw it.
    const auto& active = engine_.tracker().active();
    if (auto found = active.find(serverID); found != active.end()) {
        remoteStopsOut_.emplace(serverID, found->second.endpoint.port);
    }
}

void AppModel::remoteStopAnswered(const std::string& serverID, const CompanionKillAnswer& answer) {
    auto out = remoteStopsOut_.find(serverID);
    if (out == remoteStopsOut_.end()) return;  // a server no pass had seen
    const std::uint16_t port = out->second;
    remoteStopsOut_.erase(out);
    if (!KillCoordinator::endedServer(answer)) return;
    recentlyStopped_[port] = steps_.clock();
    leaveOutStopped(serverID);
    refresh();
}

void AppModel::setFloatingOpen(bool open) {
    if (open == floatingOpen_) return;
    floatingOpen_ = open;
    emit floatingOpenChanged();
}

QDateTime AppModel::lastScanTime() const {
    if (!lastScan_) return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(lastScan_->millisecondsSince1970())));
}

QString AppModel::scanErrorText() const { return scanError_ ? QString::fromStdString(*scanError_) : QString(); }

void AppModel::setServers(std::vector<Server> servers) {
    if (servers == servers_) return;
    servers_ = std::move(servers);
    emit serversChanged();
}

void AppModel::setHiddenCount(int count) {
    if (count == hiddenCount_) return;
    hiddenCount_ = count;
    emit hiddenCountChanged();
}

void AppModel::setRecentlyGone(std::vector<Server> servers) {
    if (servers == recentlyGone_) return;
    recentlyGone_ = std::move(servers);
    emit recentlyGoneChanged();
}

void AppModel::setLastScan(std::optional<Timestamp> time) {
    if (time == lastScan_) return;
    lastScan_ = time;
    emit lastScanChanged();
}

void AppModel::setScanError(std::optional<std::string> text) {
    if (text == scanError_) return;
    scanError_ = std::move(text);
    emit scanErrorChanged();
}

void AppModel::setHasScanned(bool scanned) {
    if (scanned == hasScanned_) return;
    hasScanned_ = scanned;
    emit hasScannedChanged();
}

void AppModel::setCompanion(const CompanionAvailability& availability) {
    if (availability == companion_) return;
    companion_ = availability;
    emit companionChanged();
}

}  // namespace lanternfig
