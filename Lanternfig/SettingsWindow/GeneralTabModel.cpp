/*
 * Backs the General tab's controls. A write is checked or rounded where needed and handed to the
 * store, and the view hears of it through the store's change signals, which the constructor passes
 * on. The hidden list is derived from the store's options and brought up to date on each options
 * change, so un-hiding a row goes through the store and not through the list. The login switch
 * takes its own path: its state is read back from the store and announced by loginChanged.
 */
#include "SettingsWindow/GeneralTabModel.h"

#include "Settings/SettingsStore.h"
#include "SettingsWindow/GeneralTab.h"
#include "SettingsWindow/TabText.h"
#include "Support/LoginItem.h"

namespace lanternfig {

GeneralTabModel::GeneralTabModel(SettingsStore& store, QObject* parent) : QObject(parent), store_(store) {
    // The list first: what the view reads on the tab's signal is current.
    connect(&store_, &SettingsStore::listOptionsChanged, this,
            [this] { hidden_.apply(GeneralTab::hiddenEntries(store_.listOptions())); });
    // Qt calls directly connected slots in the order of connection, so this line has to stay below
    // the one that updates hidden_.
    connect(&store_, &SettingsStore::listOptionsChanged, this, &GeneralTabModel::listOptionsChanged);
    // The signal reports only later changes, so the first fill is done by hand.
    hidden_.apply(GeneralTab::hiddenEntries(store_.listOptions()));
    connect(&store_, &SettingsStore::pollIntervalChanged, this, &GeneralTabModel::pollIntervalChanged);
    launchAtLogin_ = store_.launchAtLogin();
}

QStringList GeneralTabModel::sortLabels() const {
    QStringList labels;
    for (const auto& choice : GeneralTab::sortChoices()) {
        labels << tabText(choice.label);
    }
    return labels;
}

int GeneralTabModel::sortIndex() const { return GeneralTab::sortIndex(store_.listOptions().sort); }

// An index outside the choices, such as the -1 a combo box reports for no selection, is dropped.
// Picking the current order writes nothing to the store.
void GeneralTabModel::setSortIndex(int index) {
    const auto choices = GeneralTab::sortChoices();
    if (index < 0 || index >= static_cast<int>(choices.size())) return;
    const ServerSort sort = choices[static_cast<std::size_t>(index)].sort;
    if (sort == store_.listOptions().sort) return;
    store_.updateListOptions([sort](ListOptions& options) { options.sort = sort; });
}

bool GeneralTabModel::showNonWeb() const { return store_.listOptions().showNonWeb; }

void GeneralTabModel::setShowNonWeb(bool show) {
    if (show == showNonWeb()) return;
    store_.updateListOptions([show](ListOptions& options) { options.showNonWeb = show; });
}

bool GeneralTabModel::showDesktopApps() const { return store_.listOptions().showDesktopApps; }

void GeneralTabModel::setShowDesktopApps(bool show) {
    if (show == showDesktopApps()) return;
    store_.updateListOptions([show](ListOptions& options) { options.showDesktopApps = show; });
}

double GeneralTabModel::pollInterval() const { return store_.pollInterval(); }

void GeneralTabModel::setPollInterval(double seconds) {
    store_.setPollInterval(GeneralTab::steppedInterval(seconds));
}

QString GeneralTabModel::intervalText() const {
    return QString::fromStdString(GeneralTab::intervalText(store_.pollInterval()));
}

void GeneralTabModel::unhide(int row) {
    if (row < 0 || row >= hidden_.count()) return;
    // A copy: the store's change signal rebuilds the list under it.
    const GeneralTab::HiddenEntry entry = hidden_.entries()[static_cast<std::size_t>(row)];
    // The store knows hidden things by port or name, not by row, so the row is translated here.
    if (entry.kind == GeneralTab::HiddenEntry::Kind::port) {
        store_.unhidePort(entry.port);
    } else {
        store_.unhideProcess(entry.processName);
    }
}

void GeneralTabModel::showAllHidden() { store_.showAllHidden(); }

void GeneralTabModel::setLaunchAtLogin(bool enabled) {
    QString error;
    try {
        store_.setLaunchAtLogin(enabled);
    } catch (const LoginItemError& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // The state is read back instead of taken from `enabled`, so after a failure the switch shows
    // what is really set. After a success `error` is still empty, which clears an earlier message.
    setLogin(store_.launchAtLogin(), error);
}

// Hands the present error back in, so showing the tab again keeps the last failure's sentence
// until the next attempt replaces it.
void GeneralTabModel::refresh() { setLogin(store_.launchAtLogin(), loginError_); }

void GeneralTabModel::setLogin(bool enabled, QString error) {
    // Always told: a switch the user flipped must snap back to the truth
    // even when the truth did not move.
    launchAtLogin_ = enabled;
    loginError_ = std::move(error);
    emit loginChanged();
}

}  // namespace lanternfig
