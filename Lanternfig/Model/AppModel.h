#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/WarmScan.h"
#include "Companion/CompanionAnswers.h"
#include "Discovery/ServerModel.h"
#include "Model/PollScheduling.h"
#include "Model/WorkerThread.h"
#include "Monitoring/ListOptions.h"
#include "Monitoring/MonitorEngine.h"
#include "Support/Timestamp.h"

namespace lanternfig {

class CompanionControlling;
class KillCoordinator;
class Notifying;
class SettingsStore;
class SyncHosting;
class WidgetPublisher;

// The application's central state: the servers every surface shows, the
// state of the last pass and what is known of the Companion, kept current by
// the poll loop. Lives on the GUI thread; scans, probes and file writes run
// on a worker thread of its own. Each observable value tells only of real
// changes, so an unchanged list redraws nothing.
//
// Passes never overlap: a pass asked for while one runs (the panel opening,
// a stop) runs once right after it, so results are taken in the order the
// scans were made and an older scan never replaces a newer one.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenCountChanged)
    Q_PROPERTY(QDateTime lastScan READ lastScanTime NOTIFY lastScanChanged)
    Q_PROPERTY(QString scanError READ scanErrorText NOTIFY scanErrorChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(bool floatingOpen READ floatingOpen WRITE setFloatingOpen NOTIFY floatingOpenChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY companionChanged)

public:
    // Runs on the worker thread; throws when the socket table cannot be read.
    using Scanner = std::function<std::vector<Server>(Timestamp now)>;
    // Runs on the worker thread; never throws. Servers whose probe has not
    // answered by the deadline come back unprobed, and their answers serve the
    // next pass.
    using Enricher =
        std::function<std::vector<Server>(std::vector<Server>, Timestamp now, std::chrono::steady_clock::duration deadline)>;
    using Clock = std::function<Timestamp()>;

    static constexpr double goneRetention = 120;
    // A stopped port stays out of the notifications this long.
    static constexpr double stopSuppression = 30;
    // In power-saver mode passes are at least this far apart, and three intervals.
    static constexpr double powerSaverMinimumDelay = 10;
    static constexpr double powerSaverFactor = 3;
    static constexpr const char* scanFailedText = "Couldn't read the list of listening ports.";
    static constexpr const char* noHostNameText = "This computer";
    static constexpr const char* localSourceID = "local";

    struct Steps {
        Scanner scanner;
        Enricher enrich;
        Clock clock = Timestamp::now;
        std::shared_ptr<PollScheduling> scheduler;
        std::function<bool()> isPowerSaver;

        // The real scan, the real enricher, the timer, and no power saving.
        static Steps standard();
    };

    AppModel(std::unique_ptr<SettingsStore> settings, std::shared_ptr<Notifying> notifier,
             std::shared_ptr<CompanionControlling> companion, Steps steps = Steps::standard(),
             QObject* parent = nullptr);
    ~AppModel() override;

    SettingsStore& settings() const { return *settings_; }
    const std::shared_ptr<Notifying>& notifier() const { return notifier_; }
    // The Companion for everyone outside the stop flow (the phone sync): a
    // stop sent through it counts as the user's own, as the flow's do. Its
    // port stays out of the "stopped" notifications from the moment the
    // request leaves, and for 30 s after it ended the server.
    const std::shared_ptr<CompanionControlling>& companionClient() const { return sharedCompanion_; }
    // The one stop flow of the application, shared by both panels; a stop it
    // carries out counts as the user's own (noteStopped).
    KillCoordinator& kill() const { return *kill_; }

    // Set once at start-up; without a publisher no widget data file is written.
    void setWidgets(std::shared_ptr<WidgetPublisher> publisher) { widgets_ = std::move(publisher); }
    const std::shared_ptr<WidgetPublisher>& widgets() const { return widgets_; }
    // The phone sync; without one nothing of it runs.
    void setSync(SyncHosting* sync);
    // The name the widget shows for this computer's list.
    void setSourceName(std::string name) { sourceName_ = std::move(name); }
    const std::string& sourceName() const { return sourceName_; }

    const std::vector<Server>& servers() const { return servers_; }
    // Every server of the last good pass, for questions from other threads.
    const std::shared_ptr<WarmScan>& warmScan() const { return warmScan_; }
    int hiddenCount() const { return hiddenCount_; }
    const std::vector<Server>& recentlyGone() const { return recentlyGone_; }
    const std::optional<Timestamp>& lastScan() const { return lastScan_; }
    const std::optional<std::string>& scanError() const { return scanError_; }
    bool hasScanned() const { return hasScanned_; }
    bool floatingOpen() const { return floatingOpen_; }
    const CompanionAvailability& companion() const { return companion_; }
    bool canStop() const { return companion_.isAvailable(); }
    const ListOptions& lastOptions() const { return lastOptions_; }
    bool isRunningPass() const { return passRunning_; }

    // Starts the poll loop (first pass at once) and asks the Companion for
    // its status; later calls do nothing.
    void start();
    // One pass now, or right after the one that runs.
    Q_INVOKABLE void refresh();
    // A panel was shown: ask the Companion again and run a pass.
    Q_INVOKABLE void panelShown();
    void refreshCompanion();
    // The list under the current list options, without scanning.
    Q_INVOKABLE void reapplyListOptions();
    // Writes the visible list to the widget data file (on the worker thread).
    Q_INVOKABLE void publishWidgets();
    // A stop from this computer ended the server; its port stays quiet for
    // 30 s. Stops the Companion made for another program of ours (the
    // command-line tool) count the same: a pass that finds a server gone asks
    // the Companion for its recent stops before it tells of it.
    void noteStopped(const Server& server);
    // A paired phone stopped the server with this id.
    void noteRemoteStop(const std::string& serverID);
    // The stops sent through companionClient(), as they leave and as they end.
    void remoteStopSent(const std::string& serverID);
    void remoteStopAnswered(const std::string& serverID, const CompanionKillAnswer& answer);
    void setFloatingOpen(bool open);

    // The delay after a pass: the interval, or in power-saver mode the
    // larger of 10 s and three intervals.
    static double pollDelay(double interval, bool powerSaver);

    QDateTime lastScanTime() const;
    QString scanErrorText() const;

signals:
    void serversChanged();
    void hiddenCountChanged();
    void recentlyGoneChanged();
    void lastScanChanged();
    void scanErrorChanged();
    void hasScannedChanged();
    void floatingOpenChanged();
    void companionChanged();
    // After every pass, good or failed.
    void passFinished();
    // After each write attempt of the widget data file: whether it wrote.
    void widgetsPublished(bool wrote);

private:
    struct ScanResult {
        std::uint64_t pass = 0;                      // the number beginPass gave it
        std::optional<std::vector<Server>> servers;  // nothing: the scan failed
    };

    void beginPass();
    void ingest(ScanResult result);
    // Whether a server of the last pass is missing from `scan` without its
    // port being one the user stopped from here.
    bool leftUnexplained(const std::vector<Server>& scan);
    // The Companion's recent stops, made by any program of ours, count as
    // the user's own: their ports stay out of the "stopped" notifications.
    void noteStopsElsewhere(const CompanionAvailability& answer);
    // The rest of a pass: the engine, the list, the notifications.
    void ingestPass(std::vector<Server> servers, std::uint64_t pass, bool companionAsked);
    void apply(MonitorEngine::Output output, const ListOptions& options);
    // A stop ended this server: its row goes now, not with the next pass,
    // which may wait seconds for the probes of silent listeners.
    void leaveOutStopped(const std::string& serverID);
    void dropStoppedFrom(std::vector<Server>& scanned, std::uint64_t pass);
    void finishPass(bool good);
    void scheduleNextPass();
    std::set<std::uint16_t> suppressedPorts(Timestamp now);

    void setServers(std::vector<Server> servers);
    void setHiddenCount(int count);
    void setRecentlyGone(std::vector<Server> servers);
    void setLastScan(std::optional<Timestamp> time);
    void setScanError(std::optional<std::string> text);
    void setHasScanned(bool scanned);
    void setCompanion(const CompanionAvailability& availability);

    std::unique_ptr<SettingsStore> settings_;
    std::shared_ptr<Notifying> notifier_;
    // The stop flow's own Companion, and the one others get.
    std::shared_ptr<CompanionControlling> companionClient_;
    std::shared_ptr<CompanionControlling> sharedCompanion_;
    std::unique_ptr<KillCoordinator> kill_;
    Steps steps_;
    std::shared_ptr<WidgetPublisher> widgets_;
    SyncHosting* sync_ = nullptr;
    std::string sourceName_;

    std::vector<Server> servers_;
    std::shared_ptr<WarmScan> warmScan_ = std::make_shared<WarmScan>();
    int hiddenCount_ = 0;
    std::vector<Server> recentlyGone_;
    std::optional<Timestamp> lastScan_;
    std::optional<std::string> scanError_;
    bool hasScanned_ = false;
    bool floatingOpen_ = false;
    CompanionAvailability companion_;

    MonitorEngine engine_{goneRetention};
    ListOptions lastOptions_;
    std::map<std::uint16_t, Timestamp> recentlyStopped_;
    // The servers and the time of the last scan ingested.
    std::vector<Server> lastIngested_;
    Timestamp lastIngestedAt_;
    std::uint64_t passesBegun_ = 0;
    // Servers a stop ended, by id, with the number of the last pass begun
    // when it ended: that pass scanned before the server left, and does not
    // bring its row back. A later pass is taken as it is.
    std::map<std::string, std::uint64_t> stoppedIDs_;
    // The phone's stop requests on their way: server id -> its port.
    std::multimap<std::string, std::uint16_t> remoteStopsOut_;

    bool started_ = false;
    bool passRunning_ = false;
    bool passPending_ = false;
    // Ticks of the loop carry the generation they were scheduled in; a pass
    // that starts in between makes them stale, so the loop never doubles up.
    std::uint64_t generation_ = 0;
    // Last: its destructor waits for the job in progress before the rest goes.
    WorkerThread worker_;
};

}  // namespace lanternfig
