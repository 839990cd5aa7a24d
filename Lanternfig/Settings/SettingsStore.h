#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Panel/FloatingPanelState.h"
#include "Monitoring/ListOptions.h"
#include "Monitoring/NotificationSettings.h"
#include "Settings/Density.h"
#include "Settings/Setting.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SharedServerKey.h"

class QFileSystemWatcher;

namespace lanternfig {

// Where launching at login is switched: the user's autostart folder and the
// program the entry starts.
struct LoginTarget {
    std::optional<std::filesystem::path> configHome;
    std::filesystem::path executable;

    // This process: $XDG_CONFIG_HOME (else ~/.config) and /proc/self/exe.
    static LoginTarget current();
};

// The application's configuration, a table of settings (SettingsStore.cpp):
// each row names the stored key, the member, the change signal and the
// coding, and the store does the rest the same way for all. Every setting is
// read at launch; each change is stored at once (also when the value did not
// change, so what is on disk is always what the user last chose), and
// observers are told only when the value really changed. Changes made in
// place always tell.
//
// When the settings live in a file, the file is watched: a valid change made
// by someone else (the user in an editor) is taken within a fraction of a
// second, with the usual change signals, and becomes what later changes are
// written over, so a value older than the file's is never written back (the
// file is looked at again before each change, too). An edit that cannot be
// read is reported once and changes nothing.
//
// A change the backend refuses (the file would grow past what is read back)
// is not made: the value stays, and its observers are told so that a control
// shows it again, and `refusal` says why until a change is made. A value the
// file holds already (whatever its spelling), and a change in place that
// changes nothing, leave what is stored as it is. A stored object setting that
// lacks a key or holds one that cannot be read gives what can be read of
// it, and one line on standard error says which keys took their defaults.
// A change the backend cannot keep now (a full disk) stays in
// memory and is saved again after 1, 2, 4 … up to 30 s and whenever the
// folder changes, and one last time when the store goes; an edit of the file
// taken meanwhile keeps the changes still waiting.
class SettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(double pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    Q_PROPERTY(QString density READ densityText WRITE setDensityText NOTIFY densityChanged)
    Q_PROPERTY(QString themeID READ themeIDText WRITE setThemeIDText NOTIFY themeIDChanged)
    Q_PROPERTY(double customHue READ customHue WRITE setCustomHue NOTIFY themeIDChanged)
    Q_PROPERTY(bool showCommandLines READ showCommandLines WRITE setShowCommandLines NOTIFY showCommandLinesChanged)
    Q_PROPERTY(bool remoteAccessEnabled READ remoteAccessEnabled WRITE setRemoteAccessEnabled
                   NOTIFY remoteAccessEnabledChanged)
    Q_PROPERTY(QString refusal READ refusalText NOTIFY refusalChanged)

public:
    static constexpr double defaultPollInterval = 3;
    static constexpr double minPollInterval = 1;
    static constexpr double maxPollInterval = 30;
    static constexpr double defaultCustomHue = 200;
    static constexpr std::string_view customThemePrefix = "custom:";

    // Stored keys, in the order they are read.
    static constexpr std::string_view pollIntervalKey = "pollInterval";
    static constexpr std::string_view densityKey = "density";
    static constexpr std::string_view themeKey = "theme";
    static constexpr std::string_view showCommandLinesKey = "showCommandLines";
    static constexpr std::string_view listOptionsKey = "listOptions";
    static constexpr std::string_view notificationsKey = "notificationSettings";
    static constexpr std::string_view floatingKey = "floatingPanel";
    static constexpr std::string_view remoteAccessKey = "remoteAccessEnabled";
    static constexpr std::string_view sharedServersKey = "sharedServers";

    // How long the watch lets a burst of file events settle before reading.
    static constexpr std::chrono::milliseconds reloadSettle{100};
    // The first and the longest wait before a change that could not be saved is saved again.
    static constexpr std::chrono::milliseconds firstSaveRetry{1000};
    static constexpr std::chrono::milliseconds longestSaveRetry{30'000};

    explicit SettingsStore(std::unique_ptr<SettingsBackend> backend, LoginTarget login = {},
                           QObject* parent = nullptr);
    ~SettingsStore() override;

    // Over the user's settings file, or over memory when there is no
    // configuration folder at all.
    static std::unique_ptr<SettingsStore> standard(QObject* parent = nullptr);

    // Reads the backend again and takes what changed there, then saves the
    // changes still waiting (the watch calls it).
    void reloadFromBackend();
    // Whether changes are waiting to be saved.
    bool savePending() const { return !pendingKeys_.empty(); }
    // Why the last change was not made, for the person who made it; empty
    // once a change has been made since.
    const std::string& refusal() const { return refusal_; }
    QString refusalText() const { return QString::fromStdString(refusal_); }

    double pollInterval() const { return pollInterval_; }
    Density density() const { return density_; }
    const std::string& themeID() const { return themeID_; }
    bool showCommandLines() const { return showCommandLines_; }
    const ListOptions& listOptions() const { return listOptions_; }
    const NotificationSettings& notifications() const { return notifications_; }
    bool remoteAccessEnabled() const { return remoteAccessEnabled_; }
    const std::set<SharedServerKey>& sharedServers() const { return sharedServers_; }
    const FloatingPanelState& floating() const { return floating_; }

    void setPollInterval(double seconds);
    void setDensity(Density density);
    void setThemeID(const std::string& id);
    void setShowCommandLines(bool show);
    void setListOptions(const ListOptions& options);
    void setNotifications(const NotificationSettings& settings);
    void setRemoteAccessEnabled(bool enabled);
    void setSharedServers(const std::set<SharedServerKey>& keys);
    void setFloating(const FloatingPanelState& state);

    // In-place changes: stored and told every time.
    void updateListOptions(const std::function<void(ListOptions&)>& change);
    void updateSharedServers(const std::function<void(std::set<SharedServerKey>&)>& change);
    void updateFloating(const std::function<void(FloatingPanelState&)>& change);

    Q_INVOKABLE void hidePort(quint16 port);
    void hideProcess(const std::string& name);
    Q_INVOKABLE void unhidePort(quint16 port);
    void unhideProcess(const std::string& name);
    Q_INVOKABLE void showAllHidden();

    // The hue of a "custom:<hue>" theme, else 200. Setting it picks the
    // custom theme of the nearest whole hue.
    double customHue() const;
    void setCustomHue(double hue);

    // Read from the autostart folder every time: the truth is what the
    // session will do at the next login.
    bool launchAtLogin() const;
    // Throws LoginItemError with a sentence for the user.
    void setLaunchAtLogin(bool enabled);

    QString densityText() const;
    void setDensityText(const QString& text);
    QString themeIDText() const { return QString::fromStdString(themeID_); }
    void setThemeIDText(const QString& id) { setThemeID(id.toStdString()); }

signals:
    void pollIntervalChanged();
    void densityChanged();
    void themeIDChanged();
    void showCommandLinesChanged();
    void listOptionsChanged();
    void notificationsChanged();
    void remoteAccessEnabledChanged();
    void sharedServersChanged();
    void floatingChanged();
    void refusalChanged();

private:
    struct Table;
    template <typename T>
    using Row = Setting<SettingsStore, T>;

    void load();
    // Puts `value` under `key` and saves; false, with the document as it
    // was, when the backend refused it. `stored`: the document holds that
    // value already, and is only handed to the backend again.
    bool store(std::string_view key, Json value, bool stored);
    // Whether the document holds `value` under the row's key, however spelt.
    template <typename T>
    bool holds(const Row<T>& row, const T& value) const;
    void setRefusal(std::string sentence);
    // Says on standard error what of `stored` the row's defaults stand in for, once per stored value.
    template <typename T>
    void sayProblems(const Row<T>& row, const Json* stored);
    // Hands the document to the backend; false when it refused it.
    bool saveDocument();
    // Saves the changes still waiting, if any.
    void retrySave();
    template <typename T>
    void set(const Row<T>& row, const T& value);
    template <typename T>
    void update(const Row<T>& row, const std::function<void(T&)>& change);
    // Takes every row's value from `document_`, telling observers of changes
    // when `tell`.
    void takeDocument(bool tell);
    // Takes a change someone else made to the backend, keeping the changes
    // still waiting to be saved.
    void takeOutsideEdits();
    void watch();

    std::unique_ptr<SettingsBackend> backend_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer reloadTimer_;
    QTimer retryTimer_;
    std::chrono::milliseconds nextRetry_ = firstSaveRetry;
    // How long after a failed save the folder's events are its own.
    static constexpr std::chrono::milliseconds ownFolderEcho = 4 * reloadSettle;
    std::chrono::steady_clock::time_point lastFailedSave_;
    // The keys changed since the backend last kept the document.
    std::set<std::string> pendingKeys_;
    LoginTarget login_;
    // What is stored, keys this version does not know or cannot decode included.
    Json document_;
    // The stored value of each setting whose problems were last looked at.
    std::map<std::string, Json> problemsSaid_;
    std::string refusal_;

    double pollInterval_ = defaultPollInterval;
    Density density_ = Density::compact;
    std::string themeID_;
    bool showCommandLines_ = false;
    ListOptions listOptions_;
    NotificationSettings notifications_;
    FloatingPanelState floating_;
    bool remoteAccessEnabled_ = false;
    std::set<SharedServerKey> sharedServers_;
};

}  // namespace lanternfig
