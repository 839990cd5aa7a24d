#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Model/SyncHosting.h"
#include "Support/Timestamp.h"
#include "Support/Uuid.h"
#include "Sync/SyncCoreHeaders.h"
#include "Sync/SharedBox.h"
#include "Sync/SnapshotGate.h"
#include "Sync/SyncLink.h"

namespace lanternfig {

class CompanionControlling;
class MacSyncHost;
class Notifying;
class PollScheduling;
class SecretStore;
class SettingsStore;
class SyncNotes;
class SyncWorker;

// The application's end of phone sync. One object on the GUI thread, made
// with the application model and kept for the life of the process: it opens
// nothing until `start`, which adding a phone calls, and which the model's
// `startAtLaunch` calls when remote access is on and a phone is paired: a
// computer whose user has no phone does not listen for strangers. Removing
// the last phone (here, or by the phone itself) turns remote access off, and
// a pairing that completes turns it on, whatever started the host; a trust
// file that cannot be read is no removal, and turns nothing off. The first
// `start` that succeeds builds the sync host with this computer's signing
// key from the keyring, the trust store and replay file in the data folder,
// the local-network transport and the command validator; the host is never
// rebuilt or stopped.
//
// The keyring, the host and its network run on a worker thread of their
// own (libsecret can block for seconds); this object only awaits them and
// keeps what the phone tab shows, each value telling of real changes only.
class SyncController : public QObject, public SyncHosting {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString deviceName READ deviceNameText NOTIFY deviceNameChanged)
    Q_PROPERTY(QStringList diagnostics READ diagnosticsText NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool localNetworkDenied READ localNetworkDenied NOTIFY localNetworkDeniedChanged)

public:
    enum class State { off, failed, running };
    Q_ENUM(State)

    struct Status {
        State state = State::off;
        std::string message;  // failed: the sentence the phone tab shows
        bool operator==(const Status&) const = default;
    };

    static constexpr const char* signingKeyAccount = "device-signing-key";
    static constexpr double keyringRetryDelay = 5;
    static constexpr double pairingWindow = 120;
    static constexpr double tunnelLifetime = 1800;
    // How long stopping lets the sync's work under way run out (an answer
    // being sent, a keyring call) before its thread is stopped: enough for a
    // keyring that answers, short enough that quitting never seems to hang.
    static constexpr std::chrono::seconds stopWait{5};

    // What the controller builds on; the defaults are the real ones.
    struct Parts {
        std::shared_ptr<SecretStore> secrets;           // the keyring (service "dev.lanternfig.Lanternfig.sync")
        std::optional<std::filesystem::path> directory;  // trusted-devices.json and used-commands.json
        SyncLinkMaker makeLink;                          // the local network
        std::function<std::string()> computerName;       // the pretty host name, ...
        std::function<std::optional<std::string>()> hostName;  // gethostname()
        std::shared_ptr<PollScheduling> scheduler;       // the 5 s retry and the 120 s window
        std::function<Timestamp()> now = Timestamp::now;

        static Parts standard();
    };

    SyncController(SettingsStore& settings, std::shared_ptr<CompanionControlling> companion,
                   std::shared_ptr<Notifying> notifier, Parts parts = Parts::standard(), QObject* parent = nullptr);
    // Stops the worker first: nothing it runs can reach this object afterwards.
    ~SyncController() override;

    // SyncHosting.
    void start() override;
    void startAtLaunch() override;
    void launchWithoutRemoteAccess() override;
    bool hasHost() const override { return host_ != nullptr; }
    void publish(const std::vector<Server>& servers, bool canStop) override;

    // Observable state.
    const Status& status() const { return status_; }
    State state() const { return status_.state; }
    QString statusText() const { return QString::fromStdString(status_.message); }
    // Remote access is off while an active phone is listed: nothing listens
    // for it until sync starts (told through statusChanged).
    bool unreachablePairedPhone() const { return unreachablePairedPhone_; }
    const std::vector<TrustedDevice>& phones() const { return phones_; }
    // Whether each active phone's pair key can be read now (told through phonesChanged).
    const std::map<std::string, PairKeyHealth>& pairKeys() const { return pairKeys_; }
    // The removed phones whose pair keys the keyring kept (it was locked):
    // deleted again every 5 s, and before the host starts (told through phonesChanged).
    const std::set<std::string>& pairKeysLeft() const { return pairKeysLeft_; }
    const std::optional<PairingPhase>& pairing() const { return pairing_; }
    // When the open pairing window closes (told through pairingChanged);
    // empty while none is open.
    std::optional<Timestamp> pairingClosesAt() const { return pairingClosesAt_; }
    const std::string& deviceName() const { return deviceName_; }
    QString deviceNameText() const { return QString::fromStdString(deviceName_); }
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    QStringList diagnosticsText() const;
    const std::vector<TunnelService::SessionInfo>& tunnels() const { return tunnels_; }
    const std::map<Uuid, TunnelStats>& tunnelStats() const { return tunnelStats_; }
    bool localNetworkDenied() const { return localNetworkDenied_; }
    // This computer's device id, once the host is built ("" before).
    const std::string& deviceID() const { return deviceID_; }
    // The port the transport listens on, once the host is built.
    std::optional<std::uint16_t> listeningPort() const;
    // Keyring retries scheduled and not yet run (at most one).
    int pendingRetries() const;

    // Pairing: starts sync when needed (turning remote access on) and opens
    // a 120 s window; closes it; clears a finished pairing; the user's verdict.
    void startPairing();
    void cancelPairing();
    void dismissPairingResult();
    void confirmPairing(bool matches);
    // Takes a phone's access away (it is told; it stays listed as revoked),
    // or deletes it without telling it. Without a host, from the trust file
    // and the keyring, and the phone is not told.
    void revoke(const std::string& deviceID);
    void forget(const std::string& deviceID);
    // Copies the transport's log and local-network state, and the tunnels.
    void refreshDiagnostics();
    void refreshTunnels();
    bool isShared(const Server& server) const;
    bool isShared(const SharedServerKey& key) const;
    void setShared(const Server& server, bool shared);
    // Ends every open tunnel; the shares stay on.
    void stopSharing();

signals:
    void statusChanged();
    void phonesChanged();
    void pairingChanged();
    void deviceNameChanged();
    void diagnosticsChanged();
    void tunnelsChanged();
    void tunnelStatsChanged();
    void localNetworkDeniedChanged();
    // After each event of the host has been applied (for tests and views).
    void eventHandled();

private:
    struct KeyAnswer;

    void keyAnswered(KeyAnswer answer);
    void startFailed(const std::string& what);
    void build(KeyAnswer answer);
    // The shares changed (here or in the settings file): the host's copy
    // follows, and tunnels to servers no longer shared close.
    void sharesChanged();
    void scheduleRetry();
    void openPairingWindow();
    void sendToHost(std::vector<Server> servers, bool canStop);
    // The host's paired phones, or without a host those of the trust file.
    void readPhones();
    // The host's paired phones, after a pairing or a removal changed them; then `done`.
    void readChangedPhones(std::function<void()> done = {});
    // The trust file, when one exists.
    std::optional<std::filesystem::path> trustFile() const;
    // Lists the phones of the trust file, then runs `then` (while there is still no host).
    void readTrustFile(std::function<void()> then = {});
    enum class Removal { revoke, forget };
    void removeWithoutHost(const std::string& deviceID, Removal removal);
    // Deletes the pair keys of `deviceIDs` on the worker.
    void deletePairKeys(std::set<std::string> deviceIDs);
    // Those of `tried` the keyring `kept` stay in pairKeysLeft_, the rest
    // leave it; while there is no host, what is left is tried again in 5 s.
    void pairKeysDeleted(const std::set<std::string>& tried, const std::set<std::string>& kept);
    void takeEvent(MacHostEvent event);
    void handleNext();
    void handle(const MacHostEvent& event, std::function<void()> done);
    void refreshTunnelsThen(std::function<void()> done);
    // Runs `action` after `seconds` unless `slot` is cleared or replaced first.
    void schedule(QPointer<QObject>& slot, double seconds, std::function<void()> action);

    void setStatus(Status status);
    void setUnreachablePairedPhone(bool unreachable);
    void setPhones(std::vector<TrustedDevice> phones);
    // The phones left after a removal here or by a phone (or a pairing):
    // with no active one, nothing is left to listen for at the next launch.
    void setPhonesAfterChange(std::vector<TrustedDevice> phones);
    void setPairKeys(std::map<std::string, PairKeyHealth> keys);
    void setPairing(std::optional<PairingPhase> phase);
    void setPairingClosesAt(std::optional<Timestamp> at);
    void setDeviceName(std::string name);
    void setDiagnostics(std::vector<std::string> lines);
    void setTunnels(std::vector<TunnelService::SessionInfo> tunnels);
    void setTunnelStats(std::map<Uuid, TunnelStats> stats);
    void setLocalNetworkDenied(bool denied);

    SettingsStore& settings_;
    std::shared_ptr<CompanionControlling> companion_;
    std::shared_ptr<Notifying> notifier_;
    Parts parts_;

    Status status_;
    std::vector<TrustedDevice> phones_;
    std::map<std::string, PairKeyHealth> pairKeys_;
    std::optional<PairingPhase> pairing_;
    std::optional<Timestamp> pairingClosesAt_;
    std::string deviceName_;
    std::vector<std::string> diagnostics_;
    std::vector<TunnelService::SessionInfo> tunnels_;
    std::map<Uuid, TunnelStats> tunnelStats_;
    bool localNetworkDenied_ = false;
    bool unreachablePairedPhone_ = false;
    std::set<std::string> pairKeysLeft_;
    std::string deviceID_;
    // The trust file could not be read the last time: said once until it reads again.
    bool trustFileUnreadable_ = false;

    std::shared_ptr<SharedBox> sharedBox_ = std::make_shared<SharedBox>();
    std::shared_ptr<SyncNotes> notes_;
    std::optional<std::pair<std::vector<Server>, bool>> lastPublished_;
    SnapshotGate gate_;

    // A keyring read is under way: a second start waits for its answer.
    bool starting_ = false;
    // A pairing asked for before the host existed opens once it is built.
    bool pairingAfterStart_ = false;
    // Each scheduled task is a context object; deleting it cancels the task.
    QPointer<QObject> retry_;
    QPointer<QObject> pairingTimeout_;
    QPointer<QObject> pairKeyRetry_;

    std::vector<MacHostEvent> events_;
    bool handlingEvent_ = false;

    std::shared_ptr<SyncLink> link_;
    std::shared_ptr<MacSyncHost> host_;
    // Made by the first start. Last: destroyed first, so its thread is gone before the rest.
    std::unique_ptr<SyncWorker> worker_;
};

}  // namespace lanternfig
