#include "Sync/SyncController.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "Sync/SyncCoreHeaders.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "Model/PollScheduling.h"
#include "Notifications/Notifying.h"
#include "Settings/SettingsStore.h"
#include "Support/ComputerName.h"
#include "Support/JsonFile.h"
#include "Support/XdgDirectories.h"
#include "Sync/CompanionStopper.h"
#include "Sync/NotingSecretStore.h"
#include "Sync/SyncNotes.h"
#include "Sync/SyncNotifications.h"
#include "Sync/SyncWorker.h"

namespace lanternfig {

namespace {

// How long the computer's name may take to come from hostnamed: a blocking
// call, short enough not to be felt; without an answer the static host
// name stands in.
constexpr std::chrono::milliseconds hostnamedPatience{1000};

// hostnamed's PrettyHostname on the system bus, asked with a short deadline.
std::optional<std::string> hostnamedPrettyName() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(hostnamedPatience.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QString name = reply.arguments().first().value<QDBusVariant>().variant().toString();
    if (name.trimmed().isEmpty()) return std::nullopt;
    return name.toStdString();
}

std::optional<std::string> networkHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

// The open sessions, earliest expiry first, and the counters of those that have them.
struct TunnelView {
    std::vector<TunnelService::SessionInfo> sessions;
    std::map<Uuid, TunnelStats> stats;
};

asio::awaitable<TunnelView> readTunnels(std::shared_ptr<MacSyncHost> host) {
    TunnelView view;
    view.sessions = co_await host->activeTunnels();
    for (const auto& session : view.sessions) {
        auto reading = host->tunnelStats(session.id);
        if (auto stats = co_await std::move(reading)) view.stats.emplace(session.id, *stats);
    }
    co_return view;
}

// The paired phones and whether each active one's pair key can be read.
struct PhoneView {
    std::vector<TrustedDevice> phones;
    std::map<std::string, PairKeyHealth> keys;
};

asio::awaitable<PhoneView> readPhoneView(std::shared_ptr<MacSyncHost> host) {
    PhoneView view;
    view.phones = co_await host->pairedPhones();
    view.keys = co_await host->pairKeyHealth();
    co_return view;
}

bool anyActive(const std::vector<TrustedDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [](const TrustedDevice& device) {
        return device.isActive() && device.info.role == DeviceRole::phone;
    });
}

// The phones among a trust store's records, revoked ones included, as the host lists them.
std::vector<TrustedDevice> phonesIn(std::vector<TrustedDevice> devices) {
    std::vector<TrustedDevice> phones;
    for (auto& device : devices) {
        if (device.info.role == DeviceRole::phone) phones.push_back(std::move(device));
    }
    return phones;
}

// The phones of the trust file at `path`, none when there is no file. One
// that cannot be read, or is no list of trusted devices, throws: what it
// holds is unknown, not empty. Read quietly: it may be read each second,
// and the callers say it in their own words.
std::vector<TrustedDevice> phonesInFile(const std::filesystem::path& path) {
    const JsonFile::Loaded loaded = JsonFile(path).readQuietly();
    if (loaded.outcome == JsonFile::Outcome::missing) return {};
    if (loaded.outcome == JsonFile::Outcome::damaged) throw std::runtime_error(loaded.reason);
    auto devices = TrustFile::parse(loaded.text);
    if (!devices) throw std::runtime_error(path.string() + " is not a list of trusted devices");
    // Through the table, as the store reads it: the same records in the same order.
    return phonesIn(TrustedDeviceTable(std::move(*devices)).all());
}

// Deletes the pair keys of `deviceIDs`; those the keyring kept (a locked
// one deletes nothing, and says nothing of it).
std::set<std::string> deletePairKeysIn(const std::shared_ptr<SecretStore>& secrets,
                                       const std::set<std::string>& deviceIDs) {
    KeyringPairKeyStore keys(secrets);
    std::set<std::string> kept;
    for (const auto& deviceID : deviceIDs) {
        keys.remove(deviceID);
        if (keys.lookup(deviceID).kind != SecretLookup::Case::notFound) kept.insert(deviceID);
    }
    return kept;
}

// What a removal without a host left: the phones listed, and the key, when the keyring kept it.
struct Removed {
    std::vector<TrustedDevice> phones;
    std::set<std::string> keptKeys;
};

asio::awaitable<void> pumpEvents(MacHostEventStream stream, std::function<void(MacHostEvent)> deliver) {
    for (;;) {
        auto waiting = stream.next();
        std::optional<MacHostEvent> event = co_await std::move(waiting);
        if (!event) co_return;
        deliver(std::move(*event));
    }
}

}  // namespace

// What the worker found: the signing key (or why there is none), and the
// host's parts when the key was there and the network could be opened.
struct SyncController::KeyAnswer {
    DeviceSigningKey::Result key;
    std::string name;
    std::optional<std::string> hostName;
    std::shared_ptr<TrustStore> trust;
    std::shared_ptr<PairKeyStore> keys;
    std::shared_ptr<CommandValidator> validator;
    std::shared_ptr<SyncLink> link;
    std::string deviceID;
    std::string failure;  // listening failed: the sentence to show
};

SyncController::Parts SyncController::Parts::standard() {
    Parts parts;
    parts.secrets = std::make_shared<LibsecretStore>(LibsecretStore::defaultService);
    parts.directory = XdgDirectories::dataDirectory();
    parts.makeLink = LocalSyncLink::maker();
    parts.computerName = [] {
        auto pretty = ComputerName::readPretty();
        std::optional<std::string> hostnamed = pretty ? std::nullopt : hostnamedPrettyName();
        return ComputerName::choose(pretty, hostnamed, ComputerName::readStatic());
    };
    parts.hostName = networkHostName;
    parts.scheduler = std::make_shared<TimerScheduler>();
    return parts;
}

SyncController::SyncController(SettingsStore& settings, std::shared_ptr<CompanionControlling> companion,
                               std::shared_ptr<Notifying> notifier, Parts parts, QObject* parent)
    : QObject(parent),
      settings_(settings),
      companion_(std::move(companion)),
      notifier_(std::move(notifier)),
      parts_(std::move(parts)),
      notes_(std::make_shared<SyncNotes>()) {
    sharedBox_->set(settings_.sharedServers());
    // The settings file may change the shares too (edited by hand, or by
    // another window): the host's copy follows, and so do open tunnels.
    connect(&settings_, &SettingsStore::sharedServersChanged, this, [this] { sharesChanged(); });
}

SyncController::~SyncController() {
    if (!worker_) return;
    // The host and the network let go of every wait they hold on the worker's
    // io context before it goes: a transport that outlives this object (the
    // hub of a test) must find no waiter of a dead context.
    if (host_) host_->stop();
    if (link_) link_->stop();
    host_.reset();
    link_.reset();
    worker_->finish(stopWait);
    worker_.reset();
}

// ---- starting ----

void SyncController::start() {
    if (host_ || starting_) return;
    starting_ = true;
    // The thread exists from the first start on: off costs nothing.
    if (!worker_) worker_ = std::make_unique<SyncWorker>(this);
    // A start asked for by hand makes a pending retry pointless.
    delete retry_.data();
    // The keyring's own words go to the details, where a user can act on them.
    auto secrets = std::make_shared<NotingSecretStore>(
        parts_.secrets, [notes = notes_](const KeyringFailure& failure) { notes->note("keyring: " + failure.detail); });
    auto work = [secrets = std::move(secrets), directory = parts_.directory, makeLink = parts_.makeLink,
                 computerName = parts_.computerName, hostName = parts_.hostName,
                 executor = worker_->executor()]() mutable {
        KeyAnswer answer;
        answer.key = DeviceSigningKey::load(*secrets, signingKeyAccount);
        if (answer.key.kind == DeviceSigningKey::Result::Case::unavailable) return answer;
        answer.name = computerName ? computerName() : ComputerName::fallback;
        answer.hostName = hostName ? hostName() : std::nullopt;
        if (!directory) {
            answer.failure = "Couldn't find a folder for the phone sync's files (HOME is not set).";
            return answer;
        }
        answer.trust = std::make_shared<FileTrustStore>(*directory / "trusted-devices.json");
        answer.keys = std::make_shared<KeyringPairKeyStore>(secrets);
        answer.deviceID = DeviceInfo::deriveID(answer.key.signer->publicKey());
        answer.link = makeLink(executor, answer.deviceID, answer.name);
        const bool created = answer.key.kind == DeviceSigningKey::Result::Case::created;
        answer.link->note("identity: this computer is " + answer.deviceID.substr(0, 8) + " (" +
                          (created ? "NEW key created" : "loaded from the keyring") + ")");
        try {
            answer.link->start();
        } catch (const std::exception& error) {
            answer.failure = std::string("Couldn't listen on the local network: ") + error.what();
            answer.link.reset();
            answer.trust.reset();
            answer.keys.reset();
            return answer;
        }
        answer.validator = std::make_shared<CommandValidator>(
            answer.deviceID, answer.trust, CommandValidator::Limits{120, 30, 10}, *directory / "used-commands.json");
        return answer;
    };
    worker_->run(
        std::move(work), [this](KeyAnswer answer) { keyAnswered(std::move(answer)); },
        [this](const std::string& what) { startFailed(what); });
}

void SyncController::startAtLaunch() {
    if (host_ || starting_) return;
    if (!worker_) worker_ = std::make_unique<SyncWorker>(this);
    // The trust file alone says whether a phone is paired: no keyring, no network.
    auto work = [directory = parts_.directory] {
        if (!directory) return false;
        return anyActive(phonesInFile(*directory / FileTrustStore::fileName));
    };
    auto answered = [this](bool paired) {
        if (paired) return start();
        std::fprintf(stderr, "phone sync: not listening at launch: no phone is paired\n");
    };
    worker_->run(std::move(work), std::move(answered), [](const std::string& what) {
        std::fprintf(stderr, "phone sync: not listening at launch: the paired phones could not be read: %s\n",
                     what.c_str());
    });
}

void SyncController::launchWithoutRemoteAccess() {
    if (host_ || starting_) return;
    // Listed, and removable, though nothing listens for them.
    readTrustFile([this] {
        if (!unreachablePairedPhone_) return;
        std::fprintf(stderr, "phone sync: not listening at launch: remote access is off, though a phone is paired\n");
    });
}

void SyncController::keyAnswered(KeyAnswer answer) {
    starting_ = false;
    if (host_) return;
    if (answer.key.kind == DeviceSigningKey::Result::Case::unavailable) {
        setStatus({State::failed, KeyringText::syncCannotStart(answer.key.problem)});
        refreshDiagnostics();  // the keyring's own words
        pairingAfterStart_ = false;
        scheduleRetry();
        return;
    }
    if (!answer.failure.empty()) {
        // No retry: the next start comes from the user adding a phone.
        setStatus({State::failed, answer.failure});
        pairingAfterStart_ = false;
        return;
    }
    build(std::move(answer));
}

void SyncController::startFailed(const std::string& what) {
    starting_ = false;
    pairingAfterStart_ = false;
    if (host_) return;
    // Like a refused listener: the next start comes from the user adding a phone.
    notes_->note("couldn't start: " + what);
    setStatus({State::failed, "Phone sync couldn't start: " + what});
    refreshDiagnostics();
}

void SyncController::scheduleRetry() {
    // Replacing the handle cancels the earlier retry, so retries never pile up.
    schedule(retry_, keyringRetryDelay, [this] { start(); });
}

void SyncController::build(KeyAnswer answer) {
    setDeviceName(answer.name);
    deviceID_ = answer.deviceID;
    sharedBox_->set(settings_.sharedServers());

    MacSyncHost::Parts parts;
    parts.signer = std::make_shared<SoftwareSigner>(std::move(*answer.key.signer));
    parts.name = answer.name;
    parts.hostName = answer.hostName;
    parts.trust = answer.trust;
    parts.keys = answer.keys;
    parts.transport = answer.link->transport();
    parts.validator = answer.validator;
    parts.stopper = std::make_shared<CompanionStopper>(companion_, this);
    parts.isShared = [box = sharedBox_](const Server& server) { return box->contains(server); };
    parts.tunnelLifetime = tunnelLifetime;
    parts.now = parts_.now;

    // Before the host can pair a phone again (and store its new key): the
    // pair keys a locked keyring kept at a removal, in this run or, still
    // on revoked records, in one that ended before the keyring opened. The
    // retry goes: it could meet a phone pairing again.
    delete pairKeyRetry_.data();
    std::set<std::string> stale = pairKeysLeft_;
    for (const auto& device : answer.trust->all()) {
        if (!device.isActive()) stale.insert(device.info.id);
    }
    deletePairKeys(std::move(stale));

    link_ = std::move(answer.link);
    notes_->attach(link_);
    host_ = MacSyncHost::make(worker_->executor(), std::move(parts));
    setUnreachablePairedPhone(false);
    setStatus({State::running, {}});

    auto events = host_->events();
    worker_->await(host_->start(), [this, events = std::make_shared<MacHostEventStream>(std::move(events))]() mutable {
        readPhones();
        asio::co_spawn(worker_->executor(),
                       pumpEvents(std::move(*events),
                                  [this](MacHostEvent event) {
                                      QMetaObject::invokeMethod(
                                          this, [this, event = std::move(event)]() mutable { takeEvent(std::move(event)); },
                                          Qt::QueuedConnection);
                                  }),
                       asio::detached);
        // A host built after the first passes sends the current list at once.
        if (lastPublished_) sendToHost(lastPublished_->first, lastPublished_->second);
        if (std::exchange(pairingAfterStart_, false)) openPairingWindow();
    });
}

// ---- the list ----

void SyncController::publish(const std::vector<Server>& servers, bool canStop) {
    lastPublished_ = {servers, canStop};
    if (!host_) return;
    if (!gate_.pass(servers, canStop, parts_.now())) return;
    sendToHost(servers, canStop);
}

void SyncController::sendToHost(std::vector<Server> servers, bool canStop) {
    worker_->await(host_->publish(std::move(servers), canStop), [] {});
}

void SyncController::readPhones() {
    if (!host_) return readTrustFile();
    worker_->await(readPhoneView(host_), [this](PhoneView view) {
        setPairKeys(std::move(view.keys));
        setPhones(std::move(view.phones));
    });
}

void SyncController::readChangedPhones(std::function<void()> done) {
    worker_->await(readPhoneView(host_), [this, done = std::move(done)](PhoneView view) {
        setPairKeys(std::move(view.keys));
        setPhonesAfterChange(std::move(view.phones));
        if (done) done();
    });
}

// ---- events ----

void SyncController::takeEvent(MacHostEvent event) {
    events_.push_back(std::move(event));
    if (!handlingEvent_) handleNext();
}

void SyncController::handleNext() {
    if (events_.empty()) {
        handlingEvent_ = false;
        return;
    }
    handlingEvent_ = true;
    MacHostEvent event = std::move(events_.front());
    events_.erase(events_.begin());
    handle(event, [this] {
        emit eventHandled();
        handleNext();
    });
}

void SyncController::handle(const MacHostEvent& event, std::function<void()> done) {
    if (const auto* stop = std::get_if<MacHostEvent::RemoteStop>(&event.value)) {
        // A failed stop too: the list may have changed all the same.
        if (onRemoteStop) onRemoteStop(stop->serverID);
        if (auto request = SyncNotifications::remoteStop(*stop, settings_.notifications())) notifier_->post(*request);
        readPhones();  // the phone was last active now
        return done();
    }
    if (const auto* change = std::get_if<MacHostEvent::PairingChanged>(&event.value)) {
        // A phone paired now must reach this computer after the next launch
        // too, whatever started sync in this run.
        if (change->phase.is<PairingPhase::Paired>()) settings_.setRemoteAccessEnabled(true);
        // The end of a window nobody shows any more (cancelled) stays unshown.
        if (!(change->phase.is<PairingPhase::Expired>() && !pairing_)) setPairing(change->phase);
        return done();
    }
    if (const auto* opened = std::get_if<MacHostEvent::TunnelOpened>(&event.value)) {
        readPhones();  // the phone was last active now
        return refreshTunnelsThen([this, request = SyncNotifications::tunnelOpened(*opened), done] {
            notifier_->post(request);
            done();
        });
    }
    if (std::holds_alternative<MacHostEvent::TunnelClosed>(event.value)) return refreshTunnelsThen(done);
    if (std::holds_alternative<MacHostEvent::DevicesChanged>(event.value)) {
        if (!host_) {
            setPhones({});
            return done();
        }
        // A pairing, or a removal here or by the phone.
        return readChangedPhones(done);
    }
    done();  // a refused command changes nothing here
}

// ---- pairing ----

void SyncController::startPairing() {
    if (!host_) {
        // Sync starts at every later launch too.
        settings_.setRemoteAccessEnabled(true);
        pairingAfterStart_ = true;
        start();
        return;
    }
    openPairingWindow();
}

void SyncController::openPairingWindow() {
    delete pairingTimeout_.data();
    // When a pairing already runs in an open window the host changes nothing;
    // the timer starts again all the same.
    worker_->await(host_->openPairing(pairingWindow), [this](bool) {
        setPairingClosesAt(parts_.now() + pairingWindow);
        schedule(pairingTimeout_, pairingWindow, [this] {
            setPairingClosesAt(std::nullopt);
            if (host_) worker_->await(host_->closePairing(), [] {});
        });
    });
}

void SyncController::cancelPairing() {
    delete pairingTimeout_.data();
    setPairingClosesAt(std::nullopt);
    setPairing(std::nullopt);
    if (host_) worker_->await(host_->closePairing(), [this] { setPairing(std::nullopt); });
}

void SyncController::dismissPairingResult() {
    if (pairing_ && !pairing_->isRunning()) setPairing(std::nullopt);
}

void SyncController::confirmPairing(bool matches) {
    if (host_) worker_->await(host_->confirmPairing(matches), [] {});
}

// ---- phones ----

void SyncController::revoke(const std::string& deviceID) {
    if (!host_) return removeWithoutHost(deviceID, Removal::revoke);
    worker_->await(host_->revoke(deviceID), [this] { readChangedPhones(); });
}

void SyncController::forget(const std::string& deviceID) {
    if (!host_) return removeWithoutHost(deviceID, Removal::forget);
    worker_->await(host_->forget(deviceID), [this] { readChangedPhones(); });
}

std::optional<std::filesystem::path> SyncController::trustFile() const {
    if (!parts_.directory) return std::nullopt;
    // A computer that never paired a phone has none: no thread is started to read none.
    auto file = *parts_.directory / FileTrustStore::fileName;
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) return std::nullopt;
    return file;
}

void SyncController::readTrustFile(std::function<void()> then) {
    setPairKeys({});
    auto file = trustFile();
    if (!file) return setPhones({});
    if (!worker_) worker_ = std::make_unique<SyncWorker>(this);
    auto work = [file = *file] { return phonesInFile(file); };
    auto done = [this, then = std::move(then)](std::vector<TrustedDevice> phones) {
        // A host built meanwhile lists them itself.
        if (host_) return;
        trustFileUnreadable_ = false;
        setPhones(std::move(phones));
        if (then) then();
    };
    // Read each second while the Phone tab is open: a file that cannot be
    // read (a tool writing it, say) leaves the list as it was, and is told
    // of once until it reads again.
    worker_->run(std::move(work), std::move(done), [this](const std::string& what) {
        if (host_ || std::exchange(trustFileUnreadable_, true)) return;
        notes_->note("the paired phones could not be read (" + what + "); the list stays as it was");
    });
}

void SyncController::removeWithoutHost(const std::string& deviceID, Removal removal) {
    auto file = trustFile();
    if (!file) return setPhones({});
    if (!worker_) worker_ = std::make_unique<SyncWorker>(this);
    // Nothing listens, so the phone is not told; the rest is what the host
    // does: its record revoked (or deleted) and its pair key gone.
    auto work = [file = *file, secrets = parts_.secrets, deviceID, removal, at = parts_.now()] {
        FileTrustStore trust(file);
        // Records that cannot be read are unknown: a change would replace
        // them all, and the key would go with its record still there.
        if (trust.damaged()) throw std::runtime_error(file.string() + " cannot be read; nothing was changed");
        if (removal == Removal::forget) {
            trust.remove(deviceID);
        } else if (trust.activeDevice(deviceID)) {
            trust.revoke(deviceID, at);
        }
        return Removed{phonesIn(trust.all()), deletePairKeysIn(secrets, {deviceID})};
    };
    auto done = [this, deviceID, removal](Removed removed) {
        // A host built meanwhile may have read the file before this changed
        // it: it makes the same change on its own records.
        if (host_) return removal == Removal::forget ? forget(deviceID) : revoke(deviceID);
        pairKeysDeleted({deviceID}, removed.keptKeys);
        setPhonesAfterChange(std::move(removed.phones));
    };
    worker_->run(std::move(work), std::move(done),
                 [this](const std::string& what) { notes_->note("the phone could not be removed: " + what); });
}

void SyncController::deletePairKeys(std::set<std::string> deviceIDs) {
    if (deviceIDs.empty()) return;
    auto work = [secrets = parts_.secrets, deviceIDs] { return deletePairKeysIn(secrets, deviceIDs); };
    auto done = [this, deviceIDs](std::set<std::string> kept) { pairKeysDeleted(deviceIDs, kept); };
    worker_->run(std::move(work), std::move(done), [this](const std::string& what) {
        notes_->note("the pair keys of removed phones could not be deleted: " + what);
    });
}

void SyncController::pairKeysDeleted(const std::set<std::string>& tried, const std::set<std::string>& kept) {
    std::set<std::string> left = pairKeysLeft_;
    for (const auto& deviceID : tried) {
        if (kept.count(deviceID)) {
            left.insert(deviceID);
        } else {
            left.erase(deviceID);
        }
    }
    if (left != pairKeysLeft_) {
        pairKeysLeft_ = std::move(left);
        emit phonesChanged();
    }
    // Once a host runs, only before it starts (build).
    if (!pairKeysLeft_.empty() && !host_) {
        schedule(pairKeyRetry_, keyringRetryDelay, [this] { deletePairKeys(pairKeysLeft_); });
    }
}

// ---- diagnostics and tunnels ----

void SyncController::refreshDiagnostics() {
    refreshTunnels();
    // "Last active" moves with what the phones do; the tab shows it while open.
    readPhones();
    std::vector<std::string> lines = notes_->lines();
    if (link_) {
        auto logged = link_->diagnostics();
        lines.insert(lines.end(), logged.begin(), logged.end());
        setLocalNetworkDenied(link_->localNetworkDenied());
    }
    setDiagnostics(std::move(lines));
}

void SyncController::refreshTunnels() {
    refreshTunnelsThen([] {});
}

void SyncController::refreshTunnelsThen(std::function<void()> done) {
    if (!host_) {
        setTunnels({});
        setTunnelStats({});
        return done();
    }
    worker_->await(readTunnels(host_), [this, done = std::move(done)](TunnelView view) {
        setTunnels(std::move(view.sessions));
        setTunnelStats(std::move(view.stats));
        done();
    });
}

bool SyncController::isShared(const Server& server) const { return isShared(SharedServerKey::of(server)); }

bool SyncController::isShared(const SharedServerKey& key) const { return settings_.sharedServers().count(key) > 0; }

void SyncController::setShared(const Server& server, bool shared) {
    auto keys = settings_.sharedServers();
    if (shared) {
        keys.insert(SharedServerKey::of(server));
    } else {
        keys.erase(SharedServerKey::of(server));
    }
    settings_.setSharedServers(keys);
    sharesChanged();  // once: the store's signal may have run it already
}

void SyncController::sharesChanged() {
    if (!sharedBox_->set(settings_.sharedServers())) return;
    if (!host_) return refreshTunnels();
    worker_->await(host_->reconcileShares(), [this] { refreshTunnels(); });
}

void SyncController::stopSharing() {
    if (!host_) return refreshTunnels();
    worker_->await(host_->stopSharing(), [this] { refreshTunnels(); });
}

std::optional<std::uint16_t> SyncController::listeningPort() const {
    return link_ ? link_->port() : std::nullopt;
}

int SyncController::pendingRetries() const { return retry_ ? 1 : 0; }

QStringList SyncController::diagnosticsText() const {
    QStringList lines;
    for (const auto& line : diagnostics_) lines << QString::fromStdString(line);
    return lines;
}

// ---- scheduling ----

void SyncController::schedule(QPointer<QObject>& slot, double seconds, std::function<void()> action) {
    delete slot.data();
    auto* token = new QObject(this);
    slot = token;
    parts_.scheduler->after(seconds, token, [token, action = std::move(action)] {
        token->deleteLater();
        action();
    });
}

// ---- observable state: each tells of real changes only ----

void SyncController::setStatus(Status status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void SyncController::setUnreachablePairedPhone(bool unreachable) {
    if (unreachable == unreachablePairedPhone_) return;
    unreachablePairedPhone_ = unreachable;
    emit statusChanged();
}

void SyncController::setPhones(std::vector<TrustedDevice> phones) {
    if (phones == phones_) return;
    phones_ = std::move(phones);
    // The warning follows the phones listed: it comes back with a phone
    // listed again (a trust file that is there again).
    setUnreachablePairedPhone(!host_ && !settings_.remoteAccessEnabled() && anyActive(phones_));
    emit phonesChanged();
}

void SyncController::setPhonesAfterChange(std::vector<TrustedDevice> phones) {
    if (!anyActive(phones)) settings_.setRemoteAccessEnabled(false);
    setPhones(std::move(phones));
}

void SyncController::setPairKeys(std::map<std::string, PairKeyHealth> keys) {
    if (keys == pairKeys_) return;
    pairKeys_ = std::move(keys);
    emit phonesChanged();
}

void SyncController::setPairing(std::optional<PairingPhase> phase) {
    if (phase == pairing_) return;
    pairing_ = std::move(phase);
    emit pairingChanged();
}

void SyncController::setPairingClosesAt(std::optional<Timestamp> at) {
    if (at == pairingClosesAt_) return;
    pairingClosesAt_ = at;
    emit pairingChanged();
}

void SyncController::setDeviceName(std::string name) {
    if (name == deviceName_) return;
    deviceName_ = std::move(name);
    emit deviceNameChanged();
}

void SyncController::setDiagnostics(std::vector<std::string> lines) {
    if (lines == diagnostics_) return;
    diagnostics_ = std::move(lines);
    emit diagnosticsChanged();
}

void SyncController::setTunnels(std::vector<TunnelService::SessionInfo> tunnels) {
    if (tunnels == tunnels_) return;
    tunnels_ = std::move(tunnels);
    emit tunnelsChanged();
}

void SyncController::setTunnelStats(std::map<Uuid, TunnelStats> stats) {
    if (stats == tunnelStats_) return;
    tunnelStats_ = std::move(stats);
    emit tunnelStatsChanged();
}

void SyncController::setLocalNetworkDenied(bool denied) {
    if (denied == localNetworkDenied_) return;
    localNetworkDenied_ = denied;
    emit localNetworkDeniedChanged();
}

}  // namespace lanternfig
