/*
 * Keeps one snapshot of the panel's state and passes it on to the rows, the fresh marks, the
 * stopped lines and the age timer, while the getters turn it into texts. Signals of the
 * application's model are gathered into a single pull that ends in setState, where the order of
 * steps matters. The open row, the unfolded section and the host's flags live outside the
 * snapshot, so a new state leaves them alone. Escape and Return are offered to the stop overlay
 * first.
 */
#include "PanelContentModel.h"

#include "Model/AppModel.h"
#include "Monitoring/AgeTexts.h"
#include "Panel/PanelGeometry.h"
#include "Settings/SettingsStore.h"
#include "ViewText.h"

namespace lanternfig {

namespace {

// The servers' order is kept, so a mere reorder also makes two lists differ; the tracker is then
// asked, but finds no new id and emits nothing.
std::vector<std::string> idsOf(const std::vector<Server>& servers) {
    std::vector<std::string> ids;
    ids.reserve(servers.size());
    for (const Server& server : servers) ids.push_back(server.id);
    return ids;
}

}  // namespace

PanelContentModel::PanelContentModel(PanelSurface surface, KillCoordinator* coordinator,
                                     FreshTracker::Schedule schedule, Clock clock, QObject* parent)
    : QObject(parent),
      surface_(surface),
      clock_(std::move(clock)),
      overlay_(coordinator, surface),
      fresh_(std::move(schedule)) {
    // The tracker sends the same signal when a batch turns fresh and when its time is up. Handing
    // over the whole set covers both cases.
    connect(&fresh_, &FreshTracker::freshChanged, this, [this] { list_.setFreshIDs(fresh_.freshIDs()); });
    connect(&list_, &ServerListModel::toggleRequested, this, &PanelContentModel::toggleRow);
    ageTicker_.setInterval(ageRedrawInterval);
    connect(&ageTicker_, &QTimer::timeout, this, &PanelContentModel::refreshAges);
}

void PanelContentModel::follow(AppModel& model, std::function<ServerActions()> makeActions) {
    // The model is captured by reference, so it has to be alive whenever a pull runs, including
    // one still queued.
    auto pull = [this, &model] {
        PanelState state;
        state.servers = model.servers();
        state.recentlyGone = model.recentlyGone();
        state.hiddenCount = model.hiddenCount();
        state.lastScan = model.lastScan();
        state.hasScanned = model.hasScanned();
        state.scanError = model.scanError();
        state.density = model.settings().density();
        state.showCommandLine = model.settings().showCommandLines();
        setState(std::move(state));
    };
    // A pass changes several of the model's values one after the other; the
    // panel takes them together, once, when the pass has set them all.
    auto pullSoon = [this, pull] {
        if (pullPending_) return;
        pullPending_ = true;
        // A zero timer fires once control is back in the event loop, so three signals sent in a
        // row lead to one pull. The context drops the call if this object goes first. The flag is
        // cleared before the pull, so a change made during it queues another.
        QTimer::singleShot(0, this, [this, pull] {
            pullPending_ = false;
            pull();
        });
    };
    for (auto signal : {&AppModel::serversChanged, &AppModel::recentlyGoneChanged, &AppModel::hiddenCountChanged,
                        &AppModel::lastScanChanged, &AppModel::hasScannedChanged, &AppModel::scanErrorChanged}) {
        connect(&model, signal, this, pullSoon);
    }
    connect(&model.settings(), &SettingsStore::densityChanged, this, pullSoon);
    connect(&model.settings(), &SettingsStore::showCommandLinesChanged, this, pullSoon);
    auto actions = [this, makeActions] { setActions(makeActions()); };
    connect(&model, &AppModel::companionChanged, this, actions);
    // The connections report only later changes, so the present actions and state are taken once
    // by hand, the actions first so that the first rows find them in place.
    actions();
    pull();
}

void PanelContentModel::setState(PanelState state) {
    // This comparison and the next need the old state, so both come before it is replaced.
    const bool densityMoved = state.density != state_.density;
    // Going from 0 to 3 servers with the first finished scan doesn't count as a move; going from 3
    // to 4 afterwards does.
    const bool countMoved = state_.hasScanned && state.hasScanned && state.servers.size() != state_.servers.size();
    state_ = std::move(state);
    std::vector<std::string> ids = idsOf(state_.servers);
    // Fresh ids go to the rows before the list grows, so a new row is born highlighted.
    if (ids != listedIDs_) fresh_.mark(ids, state_.hasScanned);
    // Kept for the next comparison and for shown, which seeds the tracker from it.
    listedIDs_ = std::move(ids);
    list_.setShowCommandLine(state_.showCommandLine);
    if (densityMoved) {
        // Every row changes its look and its height: the list is shown anew
        // in the new density, with whatever else this pass changed, rather
        // than played as motion over rows whose heights change under it.
        emit densityChanged();
        list_.replace(state_.servers);
        emit rowsRemade();
    } else {
        list_.apply(state_.servers);
    }
    // The new state may have emptied or filled the stopped list, and the timer's need depends on
    // that.
    updateAgeTicker();
    emit stateChanged();
    if (countMoved) emit countChanged();
    emit goneChanged();
    updateGoneLines();
}

QString PanelContentModel::countText() const {
    return QString::fromStdString(PanelTexts::serverCount(state_.servers.size()));
}

int PanelContentModel::defaultWidth() const {
    return int((cards() ? PanelGeometry::cardsDefaultSize : PanelGeometry::compactDefaultSize).width);
}

QString PanelContentModel::bodyName() const {
    switch (body()) {
    case PanelBody::looking: return QStringLiteral("looking");
    case PanelBody::error: return QStringLiteral("error");
    case PanelBody::empty: return QStringLiteral("empty");
    case PanelBody::list: break;
    }
    return QStringLiteral("list");
}

QString PanelContentModel::scanError() const {
    return state_.scanError ? QString::fromStdString(*state_.scanError) : QString();
}

QString PanelContentModel::hiddenText() const { return QString::fromStdString(PanelTexts::hidden(state_.hiddenCount)); }

QString PanelContentModel::goneToggleText() const {
    return QString::fromStdString(PanelTexts::recentlyStopped(state_.recentlyGone.size()));
}

void PanelContentModel::setShowGone(bool on) {
    if (on == showGone_) return;
    showGone_ = on;
    updateAgeTicker();
    emit goneChanged();
    updateGoneLines();
}

void PanelContentModel::updateGoneLines() {
    std::vector<GoneLineModel::Line> lines;
    // While folded, the list stays empty and apply takes out every row, so the line model has rows
    // only when the section is open.
    if (showGone_) {
        // The clock is read once for all lines, so servers last seen at the same moment show the
        // same age.
        const Timestamp now = clock_();
        lines.reserve(state_.recentlyGone.size());
        for (const Server& server : state_.recentlyGone) {
            lines.push_back({QString::fromStdString(server.id), QString::number(server.endpoint.port),
                             viewText(PanelTexts::goneName(server)),
                             QString::fromStdString(relativeAgeText(server.lastSeen, now))});
        }
    }
    // Lines are matched by id, so a tick that moves only the ages changes rows in place.
    goneLines_.apply(lines);
}

void PanelContentModel::refreshAges() {
    // The method is public and can be called while the timer rests, so it checks for itself that
    // there are lines to redraw.
    if (showGone_ && !state_.recentlyGone.empty()) updateGoneLines();
}

// The ages tick only while someone can see them.
void PanelContentModel::updateAgeTicker() {
    const bool wanted = showGone_ && !state_.recentlyGone.empty();
    // Starting a running QTimer begins its interval again, so states arriving faster than that
    // would keep it from ever firing; hence the check.
    if (wanted && !ageTicker_.isActive()) ageTicker_.start();
    if (!wanted) ageTicker_.stop();
}

void PanelContentModel::setDetached(bool on) {
    if (on == detached_) return;
    detached_ = on;
    emit hostChanged();
}

void PanelContentModel::setGhostEnabled(bool on) {
    if (on == ghostEnabled_) return;
    ghostEnabled_ = on;
    emit hostChanged();
}

QString PanelContentModel::detachHelp() const {
    return detached_ ? QStringLiteral("Close the floating panel")
                     : QStringLiteral("Detach as a floating panel that stays on top");
}

QString PanelContentModel::detachLabel() const {
    return detached_ ? QStringLiteral("Close floating panel") : QStringLiteral("Detach as floating panel");
}

// Harmless to repeat on every showing: the tracker ignores a seed before a finished scan or once
// it is tracking.
void PanelContentModel::shown() { fresh_.seed(listedIDs_, state_.hasScanned); }

// Both halves do nothing when there is nothing to fold, so a panel already in its first look sends
// no signals from here.
void PanelContentModel::startAnew() {
    if (!expandedID_.empty()) {
        expandedID_.clear();
        list_.setExpandedID(expandedID_);
    }
    setShowGone(false);
}

void PanelContentModel::toggleRow(const QString& serverID) {
    const std::string id = serverID.toStdString();
    // One row at most is open: with a open, toggling b closes a and opens b, and toggling b again
    // leaves none.
    expandedID_ = expandedID_ == id ? std::string() : id;
    list_.setExpandedID(expandedID_);
}

bool PanelContentModel::escapePressed() {
    if (overlay_.cancelKey()) return true;
    // The popover has no close request of its own here; false tells the caller that the key is
    // still free.
    if (!floating()) return false;
    emit closeRequested();
    return true;
}

bool PanelContentModel::returnPressed() { return overlay_.acceptKey(); }

int PanelContentModel::stopTargetRow() const {
    // An empty id is never looked up, so a hidden card gives -1 whatever the list holds.
    return overlay_.targetID().empty() ? -1 : list_.indexOf(overlay_.targetID());
}

}  // namespace lanternfig
