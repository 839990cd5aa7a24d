#include "Settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include <QFileSystemWatcher>

#include "DesktopProgram.h"
#include "Settings/RecordReading.h"
#include "Settings/SettingsFile.h"
#include "Support/FileWriting.h"
#include "Support/LanternfigConstants.h"
#include "Support/LoginItem.h"
#include "Support/XdgDirectories.h"
#include "Themes/Themes.h"

namespace lanternfig {

namespace {

// Codings of the table's rows. Reading never fails: a missing value, a value
// of the wrong kind and undecodable JSON give the default, silently (the
// stored value stays in the document until the setting is next written).

bool storedBool(const Json* stored) { return stored && stored->is_boolean() && stored->get<bool>(); }

// Text where a number belongs, or a NaN that a hand-edited file or an older
// build left, reads as the default: the poll loop needs a finite delay.
double storedPollInterval(const Json* stored) {
    double seconds = SettingsStore::defaultPollInterval;
    if (stored && stored->is_number()) seconds = stored->get<double>();
    if (std::isnan(seconds)) seconds = SettingsStore::defaultPollInterval;
    return std::clamp(seconds, SettingsStore::minPollInterval, SettingsStore::maxPollInterval);
}

Density storedDensity(const Json* stored) {
    if (!stored || !stored->is_string()) return Density::compact;
    return densityFromRaw(stored->get<std::string>()).value_or(Density::compact);
}

std::string storedTheme(const Json* stored) {
    return stored && stored->is_string() ? stored->get<std::string>() : Themes::defaultTheme().id;
}

template <typename T, T (*fromJson)(const Json&)>
std::optional<T> decodedRecord(const Json& stored) {
    try {
        return fromJson(stored);
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

template <typename T, T (*fromJson)(const Json&)>
RecordReading recordReading(const Json& stored) {
    return RecordReading::of(stored, toJson(T{}),
                             [](const Json& json) { return decodedRecord<T, fromJson>(json).has_value(); });
}

// A record its decoder refuses as a whole gives what can be read of it key
// by key (an object written by hand that lacks a key), the rest its defaults.
template <typename T, T (*fromJson)(const Json&)>
T storedRecord(const Json* stored) {
    if (!stored) return T{};
    if (auto value = decodedRecord<T, fromJson>(*stored)) return std::move(*value);
    return decodedRecord<T, fromJson>(recordReading<T, fromJson>(*stored).usable).value_or(T{});
}

// What of a stored record its defaults stand in for, as a sentence; empty
// when it reads whole.
template <typename T, T (*fromJson)(const Json&)>
std::string recordProblems(std::string_view key, const Json* stored) {
    if (!stored || decodedRecord<T, fromJson>(*stored)) return {};
    return recordReading<T, fromJson>(*stored).describe(key);
}

template <typename T>
Json plain(const T& value) {
    return value;
}

template <typename T>
Json record(const T& value) {
    return toJson(value);
}

Json densityRawValue(const Density& density) { return std::string(rawValue(density)); }

}  // namespace

// The settings, in the order they are read. A new setting is one row here,
// plus its member, accessors and signal in the header.
struct SettingsStore::Table {
    static constexpr Row<double> pollInterval{pollIntervalKey, &SettingsStore::pollInterval_,
                                              &SettingsStore::pollIntervalChanged, storedPollInterval, plain<double>};
    static constexpr Row<Density> density{densityKey, &SettingsStore::density_, &SettingsStore::densityChanged,
                                          storedDensity, densityRawValue};
    static constexpr Row<std::string> theme{themeKey, &SettingsStore::themeID_, &SettingsStore::themeIDChanged,
                                            storedTheme, plain<std::string>};
    static constexpr Row<bool> showCommandLines{showCommandLinesKey, &SettingsStore::showCommandLines_,
                                                &SettingsStore::showCommandLinesChanged, storedBool, plain<bool>};
    static constexpr Row<ListOptions> listOptions{
        listOptionsKey, &SettingsStore::listOptions_, &SettingsStore::listOptionsChanged,
        storedRecord<ListOptions, listOptionsFromJson>, record<ListOptions>,
        recordProblems<ListOptions, listOptionsFromJson>};
    static constexpr Row<NotificationSettings> notifications{
        notificationsKey, &SettingsStore::notifications_, &SettingsStore::notificationsChanged,
        storedRecord<NotificationSettings, notificationSettingsFromJson>, record<NotificationSettings>,
        recordProblems<NotificationSettings, notificationSettingsFromJson>};
    static constexpr Row<FloatingPanelState> floating{
        floatingKey, &SettingsStore::floating_, &SettingsStore::floatingChanged,
        storedRecord<FloatingPanelState, floatingPanelStateFromJson>, record<FloatingPanelState>,
        recordProblems<FloatingPanelState, floatingPanelStateFromJson>};
    static constexpr Row<bool> remoteAccess{remoteAccessKey, &SettingsStore::remoteAccessEnabled_,
                                            &SettingsStore::remoteAccessEnabledChanged, storedBool, plain<bool>};
    static constexpr Row<std::set<SharedServerKey>> sharedServers{
        sharedServersKey, &SettingsStore::sharedServers_, &SettingsStore::sharedServersChanged,
        storedRecord<std::set<SharedServerKey>, sharedServerKeysFromJson>, record<std::set<SharedServerKey>>,
        recordProblems<std::set<SharedServerKey>, sharedServerKeysFromJson>};

    static constexpr auto all = std::tie(pollInterval, density, theme, showCommandLines, listOptions, notifications,
                                         floating, remoteAccess, sharedServers);
};

LoginTarget LoginTarget::current() {
    return {XdgDirectories::configHome(), DesktopProgram::ownExecutable()};
}

SettingsStore::SettingsStore(std::unique_ptr<SettingsBackend> backend, LoginTarget login, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), login_(std::move(login)) {
    load();
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(reloadSettle);
    connect(&reloadTimer_, &QTimer::timeout, this, &SettingsStore::reloadFromBackend);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        watch();
        takeOutsideEdits();
        retrySave();
    });
    watch();
}

SettingsStore::~SettingsStore() {
    // The last chance for changes a full disk held back.
    if (!pendingKeys_.empty()) backend_->save(document_);
}

std::unique_ptr<SettingsStore> SettingsStore::standard(QObject* parent) {
    std::unique_ptr<SettingsBackend> backend;
    if (auto path = SettingsFile::standardPath()) {
        backend = std::make_unique<SettingsFile>(*path);
    } else {
        std::fprintf(stderr, "lanternfig-app: no configuration folder ($XDG_CONFIG_HOME or $HOME); "
                             "settings are kept until Lanternfig quits\n");
        backend = std::make_unique<MemorySettingsBackend>();
    }
    return std::make_unique<SettingsStore>(std::move(backend), LoginTarget::current(), parent);
}

void SettingsStore::load() {
    document_ = backend_->load();
    takeDocument(false);
}

template <typename T>
void SettingsStore::sayProblems(const Row<T>& row, const Json* stored) {
    if (!row.problems) return;
    const std::string key(row.key);
    // Each stored value is looked at once: an edit of another key, or the
    // store's own write of this one, says nothing again.
    auto said = problemsSaid_.find(key);
    if (stored ? said != problemsSaid_.end() && said->second == *stored : said == problemsSaid_.end()) return;
    if (!stored) {
        problemsSaid_.erase(key);
        return;
    }
    problemsSaid_[key] = *stored;
    const std::string problems = row.problems(row.key, stored);
    if (problems.empty()) return;
    const auto file = backend_->watchedFile();
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name,
                 file ? file->c_str() : "the settings", problems.c_str());
}

void SettingsStore::takeDocument(bool tell) {
    auto take = [&](const auto& row) {
        auto found = document_.find(std::string(row.key));
        const Json* stored = found == document_.end() ? nullptr : &*found;
        sayProblems(row, stored);
        auto value = row.decode(stored);
        if (value == this->*row.value) return;
        this->*row.value = std::move(value);
        if (tell) emit(this->*row.changed)();
    };
    std::apply([&](const auto&... rows) { (take(rows), ...); }, Table::all);
}

void SettingsStore::watch() {
    auto file = backend_->watchedFile();
    if (!file) return;
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        // An editor or this store replaces the file by a rename, which ends a
        // watch on the file itself: its folder is watched too.
        connect(watcher_, &QFileSystemWatcher::fileChanged, &reloadTimer_, qOverload<>(&QTimer::start));
        connect(watcher_, &QFileSystemWatcher::directoryChanged, &reloadTimer_, qOverload<>(&QTimer::start));
    }
    std::vector<std::filesystem::path> paths{file->parent_path(), *file};
    // A file kept elsewhere through a link (a dotfiles folder) changes there:
    // a new copy renamed into place, its mode changed.
    if (auto linked = linkedFile(*file); linked && *linked != *file) paths.push_back(linked->parent_path());
    for (const auto& path : paths) {
        const QString text = QString::fromStdString(path.string());
        // Never the throwing forms: a link that loops or a folder that may
        // not be entered is only a file that cannot be read. A folder that
        // cannot be read cannot be watched either (inotify needs that).
        std::error_code error;
        if (!watcher_->files().contains(text) && !watcher_->directories().contains(text) &&
            std::filesystem::exists(path, error) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) {
            watcher_->addPath(text);
        }
    }
}

void SettingsStore::takeOutsideEdits() {
    auto document = backend_->reload();
    if (!document) return;
    // Changes still waiting to be saved were made after the file was last
    // written: they stay.
    for (const auto& key : pendingKeys_) {
        if (auto kept = document_.find(key); kept != document_.end()) {
            (*document)[key] = *kept;
        } else {
            document->erase(key);
        }
    }
    document_ = std::move(*document);
    takeDocument(true);
}

void SettingsStore::reloadFromBackend() {
    watch();
    takeOutsideEdits();
    // A change of the folder may be the room or the access the waiting
    // changes need; but a failed save stirs the folder itself (its temporary
    // file comes and goes), and that echo must not become a loop of saves.
    if (std::chrono::steady_clock::now() - lastFailedSave_ > ownFolderEcho) retrySave();
}

void SettingsStore::retrySave() {
    if (!pendingKeys_.empty() && !saveDocument()) {
        // Only an edit taken meanwhile can make the waiting document one the
        // backend refuses: the edit wins, and nothing waits any more.
        pendingKeys_.clear();
    }
}

bool SettingsStore::saveDocument() {
    switch (backend_->save(document_)) {
    case SaveResult::refused:
        return false;
    case SaveResult::keptInMemory:
        lastFailedSave_ = std::chrono::steady_clock::now();
        if (!pendingKeys_.empty() && !retryTimer_.isActive()) {
            retryTimer_.start(nextRetry_);
            nextRetry_ = std::min(nextRetry_ * 2, longestSaveRetry);
        }
        break;
    case SaveResult::saved:
        pendingKeys_.clear();
        retryTimer_.stop();
        nextRetry_ = firstSaveRetry;
        break;
    }
    // The first save may have made the folder that could not be watched yet.
    if (watcher_ && watcher_->directories().isEmpty()) watch();
    return true;
}

bool SettingsStore::store(std::string_view key, Json value, bool stored) {
    // What is stored already is no change to save: the backend is handed
    // the document as it is, which writes nothing.
    if (stored) {
        saveDocument();
        return true;
    }
    const std::string name(key);
    std::optional<Json> previous;
    if (auto found = document_.find(name); found != document_.end()) previous = *found;
    // A value that cannot be written as JSON (a process name that is not
    // UTF-8) is left out, so the next launch uses that setting's default
    // instead of the whole file failing.
    try {
        (void)value.dump();
        document_[name] = std::move(value);
    } catch (const Json::exception&) {
        document_.erase(name);
    }
    const bool waited = pendingKeys_.contains(name);
    pendingKeys_.insert(name);
    if (saveDocument()) {
        setRefusal({});
        return true;
    }
    if (previous) {
        document_[name] = std::move(*previous);
    } else {
        document_.erase(name);
    }
    if (!waited) pendingKeys_.erase(name);
    setRefusal(backend_->refusal());
    return false;
}

void SettingsStore::setRefusal(std::string sentence) {
    if (sentence == refusal_) return;
    refusal_ = std::move(sentence);
    emit refusalChanged();
}

template <typename T>
bool SettingsStore::holds(const Row<T>& row, const T& value) const {
    auto found = document_.find(std::string(row.key));
    return found != document_.end() && row.decode(&*found) == value;
}

template <typename T>
void SettingsStore::set(const Row<T>& row, const T& value) {
    takeOutsideEdits();
    // A value set is the user's choice: written also where the default
    // stood, and only where the file holds it already (whatever its
    // spelling) is nothing written.
    if (!store(row.key, row.encode(value), holds(row, value))) {
        emit(this->*row.changed)();
        return;
    }
    if (value == this->*row.value) return;
    this->*row.value = value;
    emit(this->*row.changed)();
}

template <typename T>
void SettingsStore::update(const Row<T>& row, const std::function<void(T&)>& change) {
    takeOutsideEdits();
    T value = this->*row.value;
    change(value);
    // A change in place that changes nothing (a panel recorded as closed at
    // launch, a port hidden again) writes nothing, not even a default where
    // none is stored: the file stays as the user keeps it.
    const bool unchanged = value == this->*row.value && document_.find(std::string(row.key)) == document_.end();
    if (store(row.key, row.encode(value), unchanged || holds(row, value))) this->*row.value = std::move(value);
    emit(this->*row.changed)();
}

void SettingsStore::setPollInterval(double seconds) { set(Table::pollInterval, seconds); }
void SettingsStore::setDensity(Density density) { set(Table::density, density); }
void SettingsStore::setThemeID(const std::string& id) { set(Table::theme, id); }
void SettingsStore::setShowCommandLines(bool show) { set(Table::showCommandLines, show); }
void SettingsStore::setListOptions(const ListOptions& options) { set(Table::listOptions, options); }
void SettingsStore::setNotifications(const NotificationSettings& settings) { set(Table::notifications, settings); }
void SettingsStore::setRemoteAccessEnabled(bool enabled) { set(Table::remoteAccess, enabled); }
void SettingsStore::setSharedServers(const std::set<SharedServerKey>& keys) { set(Table::sharedServers, keys); }
void SettingsStore::setFloating(const FloatingPanelState& state) { set(Table::floating, state); }

void SettingsStore::updateListOptions(const std::function<void(ListOptions&)>& change) {
    update(Table::listOptions, change);
}

void SettingsStore::updateSharedServers(const std::function<void(std::set<SharedServerKey>&)>& change) {
    update(Table::sharedServers, change);
}

void SettingsStore::updateFloating(const std::function<void(FloatingPanelState&)>& change) {
    update(Table::floating, change);
}

void SettingsStore::hidePort(quint16 port) {
    updateListOptions([port](ListOptions& options) { options.hiddenPorts.insert(port); });
}

void SettingsStore::hideProcess(const std::string& name) {
    updateListOptions([&name](ListOptions& options) { options.hiddenProcessNames.insert(name); });
}

void SettingsStore::unhidePort(quint16 port) {
    updateListOptions([port](ListOptions& options) { options.hiddenPorts.erase(port); });
}

void SettingsStore::unhideProcess(const std::string& name) {
    updateListOptions([&name](ListOptions& options) { options.hiddenProcessNames.erase(name); });
}

void SettingsStore::showAllHidden() {
    updateListOptions([](ListOptions& options) { options.hiddenPorts.clear(); });
    updateListOptions([](ListOptions& options) { options.hiddenProcessNames.clear(); });
}

double SettingsStore::customHue() const {
    if (!themeID_.starts_with(customThemePrefix)) return defaultCustomHue;
    const char* first = themeID_.data() + customThemePrefix.size();
    const char* last = themeID_.data() + themeID_.size();
    double hue = 0;
    auto [end, error] = std::from_chars(first, last, hue);
    if (error != std::errc() || end != last || first == last || !std::isfinite(hue)) return defaultCustomHue;
    return hue;
}

void SettingsStore::setCustomHue(double hue) {
    // The hue control only gives finite values; anything else would make an
    // id that no theme reads.
    if (!std::isfinite(hue)) return;
    setThemeID(std::string(customThemePrefix) + std::to_string(std::llround(hue)));
}

namespace {

LoginItem applicationLoginItem(const std::filesystem::path& configHome) {
    return LoginItem(configHome, std::string(Lanternfig::appId), "Lanternfig",
                     "Shows the servers listening on this computer");
}

}  // namespace

bool SettingsStore::launchAtLogin() const {
    if (!login_.configHome) return false;
    return applicationLoginItem(*login_.configHome).isEnabled(login_.executable);
}

void SettingsStore::setLaunchAtLogin(bool enabled) {
    if (!login_.configHome) {
        throw LoginItemError("Lanternfig can't find your configuration folder: neither XDG_CONFIG_HOME nor HOME is set.");
    }
    auto item = applicationLoginItem(*login_.configHome);
    if (enabled) {
        item.enable({login_.executable.string()});
    } else {
        item.disable();
    }
}

QString SettingsStore::densityText() const { return QString::fromUtf8(rawValue(density_)); }

void SettingsStore::setDensityText(const QString& text) {
    setDensity(densityFromRaw(text.toStdString()).value_or(Density::compact));
}

}  // namespace lanternfig
