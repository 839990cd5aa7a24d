/*
 * Holds the tab's state as stored view values, each rebuilt whole by its own read function from
 * the controller or the server reader and replaced only if it differs. Controller signals trigger
 * these reads, and a timer repeats several of them while the tab is visible. The countdown strings
 * are derived from the stored pairing view and tunnel rows, so they are recomputed after either is
 * read. User actions arrive as row or action numbers; they are checked against the stored values
 * before a call goes to the controller. The property getters only convert stored values to Qt
 * types, except the status text, which asks the controller directly.
 */
#include "SettingsWindow/PhoneTabModel.h"

#include <QVariantMap>

#include <unistd.h>

#include <algorithm>

#include "SettingsWindow/TabText.h"
#include "Sync/SyncController.h"

namespace lanternfig {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// These strings are what the pairingTone property hands to QML, so changing one here means
// changing whatever compares against it there. The return after the switch covers a value outside
// the enumerators.
const char* toneName(PhoneTab::Tone tone) {
    switch (tone) {
    case PhoneTab::Tone::plain: return "plain";
    case PhoneTab::Tone::busy: return "busy";
    case PhoneTab::Tone::success: return "success";
    case PhoneTab::Tone::warning: return "warning";
    case PhoneTab::Tone::secondary: return "secondary";
    }
    return "plain";
}

const char* phaseName(PhoneTab::Phase phase) {
    switch (phase) {
    case PhoneTab::Phase::none: return "none";
    case PhoneTab::Phase::waiting: return "waiting";
    case PhoneTab::Phase::verify: return "verify";
    case PhoneTab::Phase::waitingForPeer: return "waitingForPeer";
    case PhoneTab::Phase::paired: return "paired";
    case PhoneTab::Phase::rejected: return "rejected";
    case PhoneTab::Phase::expired: return "expired";
    }
    return "none";
}

// Stores `next` and says whether it differed.
template <typename T>
bool replace(T& current, T next) {
    if (current == next) return false;
    current = std::move(next);
    return true;
}

}  // namespace

// The timer is only set up here and starts with setVisible(true). The reads at the end fill every
// stored value, so the getters are usable at once; the signals they emit reach nobody, since no
// one can have connected to this object yet.
PhoneTabModel::PhoneTabModel(SyncController& sync, ServerReader servers, Clock now, QObject* parent)
    : QObject(parent), sync_(sync), servers_(std::move(servers)), now_(std::move(now)) {
    ticker_.setInterval(refreshIntervalMs);
    connect(&ticker_, &QTimer::timeout, this, &PhoneTabModel::tick);
    connect(&sync_, &SyncController::statusChanged, this, [this] {
        emit statusChanged();
        readConnection();  // a host now exists: the details' placeholder changes
    });
    connect(&sync_, &SyncController::pairingChanged, this, &PhoneTabModel::readPairing);
    connect(&sync_, &SyncController::deviceNameChanged, this, &PhoneTabModel::readPairing);
    connect(&sync_, &SyncController::diagnosticsChanged, this, &PhoneTabModel::readConnection);
    connect(&sync_, &SyncController::localNetworkDeniedChanged, this, &PhoneTabModel::readConnection);
    connect(&sync_, &SyncController::tunnelsChanged, this, &PhoneTabModel::readTunnels);
    connect(&sync_, &SyncController::tunnelStatsChanged, this, &PhoneTabModel::readTunnels);
    connect(&sync_, &SyncController::phonesChanged, this, [this] {
        readPhones();
        readTunnels();  // a tunnel is labelled with its phone's name
    });
    readPairing();
    readConnection();
    readSharing();
    readTunnels();
    readPhones();
}

// ---- reading the controller ----

void PhoneTabModel::readPairing() {
    if (replace(pairing_, PhoneTab::pairing(sync_.pairing(), sync_.deviceName()))) emit pairingChanged();
    // Runs even when the view is unchanged, because the closing time is not part of PairingView: a
    // new closing time with the same texts still has to move the countdown.
    readClock();
}

void PhoneTabModel::readConnection() {
    // The single | is deliberate: both replacements must run. With || a change in the details
    // would skip storing networkDenied_, leaving the old value in place until a later read.
    const bool changed = replace(details_, PhoneTab::details(sync_.diagnostics(), sync_.hasHost())) |
                         replace(networkDenied_, sync_.localNetworkDenied());
    if (changed) emit connectionChanged();
}

void PhoneTabModel::readSharing() {
    // The real user ID of this process; candidates() keeps only servers whose process runs as this
    // user.
    const auto user = static_cast<std::uint32_t>(::getuid());
    auto list = PhoneTab::candidates(servers_ ? servers_() : std::vector<Server>{}, user);
    std::vector<bool> shared;
    for (const auto& candidate : list) shared.push_back(sync_.isShared(candidate.key));
    // Both vectors must be stored together, since candidates() indexes them in parallel. If the
    // list grew from one row to two and || skipped the second replacement, shared_ would still
    // hold one entry and shared_[1] would be out of range.
    const bool changed = replace(candidates_, std::move(list)) | replace(shared_, std::move(shared));
    if (changed) emit sharingChanged();
}

void PhoneTabModel::readTunnels() {
    if (replace(tunnels_, PhoneTab::tunnelRows(sync_.tunnels(), sync_.phones(), sync_.tunnelStats()))) {
        emit tunnelsChanged();
    }
    readClock();
}

void PhoneTabModel::readPhones() {
    auto rows = PhoneTab::phoneRows(sync_.phones(), sync_.pairKeys(), now_(), sync_.pairKeysLeft());
    if (replace(phones_, std::move(rows))) emit phonesChanged();
    // The phone being asked about went away: so does the question.
    if (removing_) {
        // Checked against the fresh rows, and a row that is still listed but no longer active
        // counts as gone too, because only an active phone can have its access removed.
        const bool listed = std::any_of(phones_.begin(), phones_.end(), [this](const PhoneTab::PhoneRow& row) {
            return row.deviceID == removing_->deviceID && row.active;
        });
        if (!listed) cancelRemoval();
    }
}

void PhoneTabModel::readClock() {
    // One clock reading serves all the countdowns, so rows that expire together show the same
    // text. With 105 seconds left the pairing text reads 1:45, and a tunnel with 1799 seconds left
    // reads 29:59.
    const Timestamp now = now_();
    QString pairing;
    // The text stays empty when no countdown is running or the controller has no closing time.
    if (pairing_.running) {
        if (auto closes = sync_.pairingClosesAt()) pairing = text(PhoneTab::pairingCountdown(*closes - now));
    }
    QStringList tunnels;
    for (const auto& row : tunnels_) tunnels << text(PhoneTab::countdownText(row.expiresAt - now));
    const bool changed = replace(pairingCountdown_, std::move(pairing)) | replace(tunnelCountdowns_, std::move(tunnels));
    if (changed) emit clockChanged();
}

void PhoneTabModel::serversChanged() { readSharing(); }

void PhoneTabModel::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible_) {
        // Refreshes at once, because the timer's first timeout comes only a full interval after
        // start(), and the values may have aged while the tab was hidden.
        tick();
        ticker_.start();
    } else {
        ticker_.stop();
    }
    emit visibleChanged();
}

void PhoneTabModel::tick() {
    // Comes before readConnection(), which then picks up the refreshed log lines in the same tick.
    sync_.refreshDiagnostics();
    readConnection();
    readSharing();  // a share switched from elsewhere (the settings file)
    readPhones();   // "last active 5 minutes ago" moves on
    readClock();
}

// ---- properties ----

QString PhoneTabModel::introduction() { return tabText(PhoneTab::introduction); }

QString PhoneTabModel::statusText() const {
    // A failure takes precedence over the remote access hint, and an empty string means there is
    // nothing to report.
    if (sync_.state() == SyncController::State::failed) return sync_.statusText();
    if (sync_.unreachablePairedPhone()) return tabText(PhoneTab::remoteAccessOff);
    return QString();
}

QString PhoneTabModel::phase() const { return QString::fromLatin1(phaseName(pairing_.phase)); }
QString PhoneTabModel::pairingText() const { return text(pairing_.text); }
QString PhoneTabModel::pairingNotice() const { return text(pairing_.notice); }
QString PhoneTabModel::pairingCaption() const { return text(pairing_.caption); }
QString PhoneTabModel::code() const { return text(pairing_.code); }
QString PhoneTabModel::spokenCode() const { return text(pairing_.spokenCode); }
QString PhoneTabModel::pairingTone() const { return QString::fromLatin1(toneName(pairing_.tone)); }
QString PhoneTabModel::pairingGlyph() const { return text(pairing_.glyph); }

QVariantList PhoneTabModel::pairingButtons() const {
    QVariantList buttons;
    for (const auto& button : pairing_.buttons) {
        buttons.append(QVariantMap{{"label", text(button.label)},
                                   {"action", static_cast<int>(button.action)},
                                   {"destructive", button.destructive},
                                   {"isDefault", button.isDefault}});
    }
    return buttons;
}

QString PhoneTabModel::pairingCountdown() const { return pairingCountdown_; }
bool PhoneTabModel::networkDenied() const { return networkDenied_; }
QString PhoneTabModel::networkDeniedText() { return tabText(PhoneTab::networkDenied); }

QStringList PhoneTabModel::detailLines() const {
    QStringList lines;
    for (const auto& line : details_.lines) lines << text(line);
    return lines;
}

QString PhoneTabModel::detailPlaceholder() const { return text(details_.placeholder); }
QString PhoneTabModel::sharingExplanation() { return tabText(PhoneTab::sharingExplanation); }
QString PhoneTabModel::noCandidatesText() { return tabText(PhoneTab::noCandidates); }

QVariantList PhoneTabModel::candidates() const {
    QVariantList rows;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        // Indexing a std::vector<bool> gives a proxy object, so shared_[i] is converted to a plain
        // bool before it goes into the QVariant.
        rows.append(QVariantMap{{"title", text(candidates_[i].title)},
                                {"processName", text(candidates_[i].processName)},
                                {"shared", bool(shared_[i])}});
    }
    return rows;
}

QVariantList PhoneTabModel::tunnels() const {
    QVariantList rows;
    for (const auto& row : tunnels_) {
        rows.append(QVariantMap{{"title", text(row.title)}, {"statsLine", text(row.statsLine)}});
    }
    return rows;
}

QStringList PhoneTabModel::tunnelCountdowns() const { return tunnelCountdowns_; }

QVariantList PhoneTabModel::phones() const {
    QVariantList rows;
    for (const auto& row : phones_) {
        rows.append(QVariantMap{{"name", text(row.name)},
                                {"statusLine", text(row.statusLine)},
                                {"keyProblem", text(row.keyProblem)},
                                {"active", row.active}});
    }
    return rows;
}

QString PhoneTabModel::removalTitle() const {
    return text(PhoneTab::removalTitle(removing_ ? std::optional<std::string>(removing_->name) : std::nullopt));
}

QString PhoneTabModel::removalMessage() { return tabText(PhoneTab::removalMessage); }

// ---- what the user does ----

void PhoneTabModel::act(int action) {
    // Only the buttons the phase shows: a stale click from a phase that has
    // moved on does nothing.
    const auto offered = std::find_if(pairing_.buttons.begin(), pairing_.buttons.end(),
                                      [action](const PhoneTab::Button& b) { return static_cast<int>(b.action) == action; });
    if (offered == pairing_.buttons.end()) return;
    // The action is read before the controller is called and the iterator is not used afterwards.
    // That matters because a pairingChanged emitted during the call would replace pairing_ and its
    // buttons.
    switch (offered->action) {
    case PhoneTab::Action::addPhone:
    case PhoneTab::Action::tryAgain: return sync_.startPairing();
    case PhoneTab::Action::cancel: return sync_.cancelPairing();
    case PhoneTab::Action::codesDiffer: return sync_.confirmPairing(false);
    case PhoneTab::Action::codesMatch: return sync_.confirmPairing(true);
    case PhoneTab::Action::done: return sync_.dismissPairingResult();
    }
}

void PhoneTabModel::askToRemove(int row) {
    if (row < 0 || row >= static_cast<int>(phones_.size())) return;
    const auto& phone = phones_[static_cast<std::size_t>(row)];
    if (!phone.active) return;
    std::string name;  // as the phone calls itself; the title sets it apart
    // Looked up in the controller's list by device ID, because the row's name is already prepared
    // for display and removalTitle() does its own preparation. The name stays empty if the device
    // is not found.
    for (const auto& device : sync_.phones()) {
        if (device.info.id == phone.deviceID) name = device.info.name;
    }
    removing_ = Removal{phone.deviceID, name};
    emit removalChanged();
}

void PhoneTabModel::confirmRemoval() {
    if (!removing_) return;
    // Copied because cancelRemoval() destroys the string it comes from. The question is closed
    // before the revocation, so a phonesChanged during revoke() finds no open question to cancel.
    const std::string id = removing_->deviceID;
    cancelRemoval();
    sync_.revoke(id);
}

void PhoneTabModel::cancelRemoval() {
    if (!removing_) return;
    removing_.reset();
    emit removalChanged();
}

void PhoneTabModel::forget(int row) {
    if (row < 0 || row >= static_cast<int>(phones_.size())) return;
    const auto& phone = phones_[static_cast<std::size_t>(row)];
    // The counterpart of askToRemove(): only a phone that is no longer active can be forgotten,
    // and it goes without a question.
    if (phone.active) return;
    sync_.forget(phone.deviceID);
}

void PhoneTabModel::setShared(int row, bool shared) {
    if (row < 0 || row >= static_cast<int>(candidates_.size())) return;
    const std::string id = candidates_[static_cast<std::size_t>(row)].serverID;
    // A candidate keeps only the ID and key, while the controller wants the whole Server, so the
    // current list is read again and searched. If the server has stopped meanwhile, nothing is
    // switched.
    for (const Server& server : servers_ ? servers_() : std::vector<Server>{}) {
        if (server.id == id) {
            sync_.setShared(server, shared);
            break;
        }
    }
    // Runs whether or not a server matched, so a vanished row is dropped and the shared flags are
    // taken from the controller, not from the requested value.
    readSharing();
}

void PhoneTabModel::stopSharing() { sync_.stopSharing(); }

}  // namespace lanternfig
