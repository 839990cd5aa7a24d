#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <string>

#include "Companion/CompanionServer.h"
#include "Companion/CompanionService.h"
#include "ActivityInbox.h"
#include "Companion/PeerVerifier.h"
#include "CompanionPaths.h"
#include "Support/LoginItem.h"

namespace lanternfig {

class CompanionServer;

// What the Companion's window shows: whether the socket service runs, what it
// did, the login item and the command-line tool's link. Lives on the GUI
// thread; every property tells its readers only when its value changes.
class CompanionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model is made by the program")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(int allowed READ allowed NOTIFY allowedChanged)
    Q_PROPERTY(int denied READ denied NOTIFY deniedChanged)
    Q_PROPERTY(int stopped READ stopped NOTIFY stoppedChanged)
    Q_PROPERTY(QString countersText READ countersText NOTIFY countersTextChanged)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QString cliMessage READ cliMessage NOTIFY cliMessageChanged)
    Q_PROPERTY(QString cliCaption READ cliCaption NOTIFY cliMessageChanged)
    Q_PROPERTY(bool cliInstalled READ cliInstalled NOTIFY cliInstalledChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)

public:
    enum class State { Starting, Running, Failed };
    Q_ENUM(State)

    static constexpr int recentLimit = 6;
    // The name of the command the install button puts into ~/.local/bin.
    static constexpr const char* toolName = "lanternfig";
    // Reports that arrive within one frame reach the view as one update.
    static constexpr std::chrono::milliseconds frameInterval{16};
    static constexpr int maxConnections = CompanionServer::defaultMaxConcurrent;

    // What the socket service is built from: who may call it, and how one
    // stop is carried out.
    struct Service {
        std::shared_ptr<const PeerVerifier> verifier;
        CompanionService::StopStep stop;

        // The tray application's and the tool's executables, installed and in
        // the build tree; a fresh stop algorithm with a 3 s grace and a 1.5 s
        // watch for a replacement, for every request.
        static Service live();
    };

    // `path` is the PATH the installer's message judges the link folder by.
    CompanionModel(CompanionPaths paths, std::string path, Service service = Service::live(),
                   QObject* parent = nullptr);
    // Stops the socket service first, so no callback outlives the model.
    ~CompanionModel() override;

    State state() const { return state_; }
    // "Starting…", "Running. Ready to help Lanternfig." or the failure sentence.
    QString statusText() const;
    int allowed() const { return allowed_; }
    int denied() const { return denied_; }
    int stopped() const { return stopped_; }
    QString countersText() const;
    // Newest first, at most six.
    QStringList recent() const { return recent_; }
    // Empty until the first installation attempt, or until the command is
    // found in place: then where it is, as after an installation.
    QString cliMessage() const { return cliMessage_; }
    // The installation message once there is one, else what the button does.
    QString cliCaption() const;
    // The `lanternfig` command is in place: nothing for the install button to do.
    bool cliInstalled() const { return cliInstalled_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    // Empty unless the last change of the login item failed.
    QString loginError() const { return loginError_; }

    const CompanionPaths& paths() const { return paths_; }
    LoginItem loginItem() const;
    bool isServing() const;

    // Starts the socket service once; its outcome decides the state for the
    // rest of the process's life. Then reads the login item.
    void start();
    // Stops the socket service and removes its socket file, waiting a short
    // while for stops in progress. Returns how many did not end meanwhile:
    // they still run and may still report to this object (see
    // CompanionServer::stop), so the process must then end without it going.
    int stop();
    // Reads whether the login item will start this program.
    void refreshLaunchAtLogin();

    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void installCommandLineTool();
    // Looks whether the command is in place (at start, and whenever the
    // window is shown: the user may have removed or installed it meanwhile).
    void refreshCommandLineTool();

    // Fed by the socket service, from any thread. The counters and lines
    // change on this object's thread, at most once a frame.
    void recordKill(const CompanionKillResult& result);
    void recordEvent(const QString& text);
    // Shows what was recorded now instead of at the end of the frame.
    void applyRecorded();

    // The state the service's start produced; public so the window can be
    // shown in each state without a service.
    void setState(State state, const QString& failure = {});

signals:
    void stateChanged();
    void allowedChanged();
    void deniedChanged();
    void stoppedChanged();
    void countersTextChanged();
    void recentChanged();
    void cliMessageChanged();
    void cliInstalledChanged();
    void launchAtLoginChanged();
    void loginErrorChanged();

private:
    void record(int allowed, int denied, int stopped, const QString& line);
    bool setCount(int& field, int value, void (CompanionModel::*changed)());
    void setCliMessage(const QString& message);
    void setLaunchAtLoginValue(bool value);
    void setLoginError(const QString& message);

    CompanionPaths paths_;
    std::string path_;
    Service service_;
    State state_ = State::Starting;
    QString failure_;
    int allowed_ = 0;
    int denied_ = 0;
    int stopped_ = 0;
    QStringList recent_;
    QString cliMessage_;
    bool cliInstalled_ = false;
    bool launchAtLogin_ = false;
    QString loginError_;
    ActivityInbox inbox_{recentLimit};
    QTimer frame_;
    std::unique_ptr<CompanionServer> server_;
};

}  // namespace lanternfig
