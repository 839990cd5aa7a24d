#include "CompanionModel.h"

#include "Companion/CLIInstaller.h"
#include "Companion/CompanionServer.h"
#include "Companion/UnixSocket.h"
#include "CompanionTexts.h"
#include "Support/LanternfigConstants.h"
#include "Support/OutsideText.h"

namespace lanternfig {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CompanionModel::Service CompanionModel::Service::live() {
    Service service;
    service.verifier = std::make_shared<ExecutableVerifier>(ExecutableVerifier::lanternfigApp());
    service.stop = CompanionService::liveStop();
    return service;
}

CompanionModel::CompanionModel(CompanionPaths paths, std::string path, Service service, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), path_(std::move(path)), service_(std::move(service)) {
    frame_.setSingleShot(true);
    frame_.setInterval(frameInterval);
    connect(&frame_, &QTimer::timeout, this, &CompanionModel::applyRecorded);
}

CompanionModel::~CompanionModel() { stop(); }

QString CompanionModel::statusText() const {
    switch (state_) {
        case State::Starting: return qt(CompanionTexts::starting);
        case State::Running: return qt(CompanionTexts::running);
        case State::Failed: return failure_;
    }
    return {};
}

QString CompanionModel::countersText() const { return qt(CompanionTexts::counters(stopped_, allowed_, denied_)); }

QString CompanionModel::cliCaption() const {
    return cliMessage_.isEmpty() ? qt(CompanionTexts::toolDescription) : cliMessage_;
}

LoginItem CompanionModel::loginItem() const {
    return LoginItem(paths_.configHome, std::string(Lanternfig::appId) + ".Companion", "Lanternfig Companion",
                     "Lets Lanternfig stop servers for you");
}

bool CompanionModel::isServing() const { return server_ != nullptr; }

void CompanionModel::start() {
    if (server_) return;
    // The service and the server call back on their worker threads. The
    // server is stopped (and its threads joined) before this object goes, so
    // `this` stays valid.
    auto onKill = [this](const CompanionKillResult& result) { recordKill(result); };
    auto service = std::make_shared<CompanionService>(std::string(Lanternfig::version), service_.stop, onKill);
    auto server = std::make_unique<CompanionServer>(paths_.socketPath, service_.verifier, service, maxConnections,
                                                    CompanionProtocol::requestTimeout);
    server->setOnEvent([this](const std::string& text) { recordEvent(QString::fromStdString(text)); });
    try {
        server->start();
        server_ = std::move(server);
        setState(State::Running);
    } catch (const UnixSocket::SocketError& error) {
        setState(State::Failed, error.kind() == UnixSocket::SocketError::Kind::alreadyRunning
                                    ? qt(CompanionTexts::alreadyRunning)
                                    : qt(CompanionTexts::couldNotStart(error.textForm())));
    } catch (const std::exception& error) {
        setState(State::Failed, qt(CompanionTexts::couldNotStart(error.what())));
    }
    refreshLaunchAtLogin();
    refreshCommandLineTool();
}

int CompanionModel::stop() {
    if (!server_) return 0;
    const int stuck = server_->stop();
    server_.reset();
    return stuck;
}

void CompanionModel::refreshLaunchAtLogin() { setLaunchAtLoginValue(loginItem().isEnabled(paths_.executable)); }

void CompanionModel::setLaunchAtLogin(bool enabled) {
    try {
        if (enabled) {
            loginItem().enable({paths_.executable.string()});
        } else {
            loginItem().disable();
        }
        setLoginError({});
    } catch (const LoginItemError& error) {
        setLoginError(QString::fromUtf8(error.what()));
    }
    refreshLaunchAtLogin();
}

void CompanionModel::installCommandLineTool() {
    auto result = CLIInstaller::install(paths_.tool, paths_.binDirectory, toolName);
    bool onPath = CLIInstaller::isOnPath(paths_.binDirectory, path_);
    setCliMessage(qt(CompanionTexts::installMessage(result, onPath)));
    refreshCommandLineTool();
}

void CompanionModel::refreshCommandLineTool() {
    auto link = CLIInstaller::installedLink(paths_.tool, paths_.binDirectory, toolName);
    if (link) {
        // Said as after an installation: where it is, and whether a new
        // terminal finds it.
        if (!cliInstalled_ || cliMessage_.isEmpty()) {
            bool onPath = CLIInstaller::isOnPath(paths_.binDirectory, path_);
            setCliMessage(qt(CompanionTexts::installMessage(CLIInstaller::Result::alreadyInstalled(*link), onPath)));
        }
    } else if (cliInstalled_) {
        setCliMessage({});  // "Installed at …" no longer holds
    }
    if (link.has_value() == cliInstalled_) return;
    cliInstalled_ = link.has_value();
    emit cliInstalledChanged();
}

void CompanionModel::recordKill(const CompanionKillResult& result) {
    // The target's summary, never the server that took its place.
    record(0, 0, result.outcome == CompanionKillResult::Outcome::terminated ? 1 : 0,
           qt(CompanionTexts::stopLine(rawValue(result.outcome), result.server.name, result.server.port,
                                       result.server.pid)));
}

void CompanionModel::recordEvent(const QString& text) {
    bool allowed = text.startsWith(QLatin1String("allowed"));
    bool denied = !allowed && text.startsWith(QLatin1String("denied"));
    // Our own programs connect for every status check; listing each would
    // push a real stop out of sight within a minute. They are counted, and a
    // stop they ask for is listed by its result.
    record(allowed ? 1 : 0, denied ? 1 : 0, 0, allowed ? QString() : text);
}

void CompanionModel::record(int allowed, int denied, int stopped, const QString& text) {
    // Lines carry process names and executable paths, which may hold line
    // breaks of their own.
    const QString line = qt(OutsideText::oneLine(OutsideText::bounded(text.toStdString())));
    // Only the first report of a frame wakes this object's thread; a flood
    // of callers therefore queues one event, not one per caller.
    if (!inbox_.add(allowed, denied, stopped, line)) return;
    QMetaObject::invokeMethod(
        this, [this] {
            if (!frame_.isActive()) frame_.start();
        },
        Qt::QueuedConnection);
}

void CompanionModel::applyRecorded() {
    frame_.stop();
    ActivityInbox::Batch batch = inbox_.take();
    if (batch.empty()) return;
    bool counted = setCount(stopped_, stopped_ + batch.stopped, &CompanionModel::stoppedChanged);
    counted |= setCount(allowed_, allowed_ + batch.allowed, &CompanionModel::allowedChanged);
    counted |= setCount(denied_, denied_ + batch.denied, &CompanionModel::deniedChanged);
    if (counted) emit countersTextChanged();
    if (batch.lines.isEmpty()) return;
    QStringList recent = batch.lines + recent_;
    while (recent.size() > recentLimit) recent.removeLast();
    recent_ = recent;
    emit recentChanged();
}

void CompanionModel::setState(State state, const QString& failure) {
    QString message = state == State::Failed ? failure : QString();
    if (state == state_ && message == failure_) return;
    state_ = state;
    failure_ = message;
    emit stateChanged();
}

bool CompanionModel::setCount(int& field, int value, void (CompanionModel::*changed)()) {
    if (field == value) return false;
    field = value;
    emit(this->*changed)();
    return true;
}

void CompanionModel::setCliMessage(const QString& message) {
    if (message == cliMessage_) return;
    cliMessage_ = message;
    emit cliMessageChanged();
}

void CompanionModel::setLaunchAtLoginValue(bool value) {
    if (value == launchAtLogin_) return;
    launchAtLogin_ = value;
    emit launchAtLoginChanged();
}

void CompanionModel::setLoginError(const QString& message) {
    if (message == loginError_) return;
    loginError_ = message;
    emit loginErrorChanged();
}

}  // namespace lanternfig
