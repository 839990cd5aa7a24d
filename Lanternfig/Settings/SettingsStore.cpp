#include "Settings/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "DesktopProgram.h"
#include "Settings/SettingsFile.h"
#include "Support/LanternfigConstants.h"
#include "Support/LoginItem.h"
#include "Support/XdgDirectories.h"
#include "Themes/Themes.h"

namespace lanternfig {

namespace {

// A JSON setting that fails to decode gives its default, silently: the stored
// value stays in the document until the setting is next written.
template <typename T, typename Decode>
T decodedOr(const Json& document, std::string_view key, T fallback, Decode decode) {
    auto found = document.find(std::string(key));
    if (found == document.end()) return fallback;
    try {
        return decode(*found);
    } catch (const DecodingError&) {
        return fallback;
    } catch (const Json::exception&) {
        return fallback;
    }
}

bool storedBool(const Json& document, std::string_view key) {
    auto found = document.find(std::string(key));
    return found != document.end() && found->is_boolean() && found->get<bool>();
}

// Text where a number belongs, or a NaN that a hand-edited file or an older
// build left, reads as the default: the poll loop needs a finite delay.
double loadedPollInterval(const Json& document) {
    auto found = document.find(std::string(SettingsStore::pollIntervalKey));
    double seconds = SettingsStore::defaultPollInterval;
    if (found != document.end() && found->is_number()) seconds = found->get<double>();
    if (std::isnan(seconds)) seconds = SettingsStore::defaultPollInterval;
    return std::clamp(seconds, SettingsStore::minPollInterval, SettingsStore::maxPollInterval);
}

}  // namespace

LoginTarget LoginTarget::current() {
    return {XdgDirectories::configHome(), DesktopProgram::ownExecutable()};
}

SettingsStore::SettingsStore(std::unique_ptr<SettingsBackend> backend, LoginTarget login, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), login_(std::move(login)) {
    load();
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
    const Json& d = document_;

    pollInterval_ = loadedPollInterval(d);

    auto density = d.find(std::string(densityKey));
    density_ = Density::compact;
    if (density != d.end() && density->is_string()) {
        density_ = densityFromRaw(density->get<std::string>()).value_or(Density::compact);
    }

    auto theme = d.find(std::string(themeKey));
    themeID_ = theme != d.end() && theme->is_string() ? theme->get<std::string>() : Themes::defaultTheme().id;

    showCommandLines_ = storedBool(d, showCommandLinesKey);
    listOptions_ = decodedOr(d, listOptionsKey, ListOptions{}, listOptionsFromJson);
    notifications_ = decodedOr(d, notificationsKey, NotificationSettings{}, notificationSettingsFromJson);
    floating_ = decodedOr(d, floatingKey, FloatingPanelState{}, floatingPanelStateFromJson);
    remoteAccessEnabled_ = storedBool(d, remoteAccessKey);
    sharedServers_ = decodedOr(d, sharedServersKey, std::set<SharedServerKey>{}, sharedServerKeysFromJson);
}

void SettingsStore::store(std::string_view key, Json value) {
    // A value that cannot be written as JSON (a process name that is not
    // UTF-8) is left out, so the next launch uses that setting's default
    // instead of the whole file failing.
    try {
        (void)value.dump();
        document_[std::string(key)] = std::move(value);
    } catch (const Json::exception&) {
        document_.erase(std::string(key));
    }
    backend_->save(document_);
}

void SettingsStore::setPollInterval(double seconds) {
    store(pollIntervalKey, seconds);
    if (seconds == pollInterval_) return;
    pollInterval_ = seconds;
    emit pollIntervalChanged();
}

void SettingsStore::setDensity(Density density) {
    store(densityKey, std::string(rawValue(density)));
    if (density == density_) return;
    density_ = density;
    emit densityChanged();
}

void SettingsStore::setThemeID(const std::string& id) {
    store(themeKey, id);
    if (id == themeID_) return;
    themeID_ = id;
    emit themeIDChanged();
}

void SettingsStore::setShowCommandLines(bool show) {
    store(showCommandLinesKey, show);
    if (show == showCommandLines_) return;
    showCommandLines_ = show;
    emit showCommandLinesChanged();
}

void SettingsStore::setListOptions(const ListOptions& options) {
    store(listOptionsKey, toJson(options));
    if (options == listOptions_) return;
    listOptions_ = options;
    emit listOptionsChanged();
}

void SettingsStore::setNotifications(const NotificationSettings& settings) {
    store(notificationsKey, toJson(settings));
    if (settings == notifications_) return;
    notifications_ = settings;
    emit notificationsChanged();
}

void SettingsStore::setRemoteAccessEnabled(bool enabled) {
    store(remoteAccessKey, enabled);
    if (enabled == remoteAccessEnabled_) return;
    remoteAccessEnabled_ = enabled;
    emit remoteAccessEnabledChanged();
}

void SettingsStore::setSharedServers(const std::set<SharedServerKey>& keys) {
    store(sharedServersKey, toJson(keys));
    if (keys == sharedServers_) return;
    sharedServers_ = keys;
    emit sharedServersChanged();
}

void SettingsStore::setFloating(const FloatingPanelState& state) {
    store(floatingKey, toJson(state));
    if (state == floating_) return;
    floating_ = state;
    emit floatingChanged();
}

void SettingsStore::updateListOptions(const std::function<void(ListOptions&)>& change) {
    change(listOptions_);
    store(listOptionsKey, toJson(listOptions_));
    emit listOptionsChanged();
}

void SettingsStore::updateSharedServers(const std::function<void(std::set<SharedServerKey>&)>& change) {
    change(sharedServers_);
    store(sharedServersKey, toJson(sharedServers_));
    emit sharedServersChanged();
}

void SettingsStore::updateFloating(const std::function<void(FloatingPanelState&)>& change) {
    change(floating_);
    store(floatingKey, toJson(floating_));
    emit floatingChanged();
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
