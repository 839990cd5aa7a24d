#include "CompanionModel.h"

#include "CompanionTexts.h"
#include "Companion/CLIInstaller.h"
#include "Support/LanternfigConstants.h"

#if __has_include("Companion/CompanionServer.h")
#include "Companion/CompanionServer.h"
#define LANTERNFIG_HAS_COMPANION_SERVER 1
#else
namespace lanternfig {
class CompanionServer {
public:
    void stop() {}
};
}  // namespace lanternfig
#endif

namespace lanternfig {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

CompanionModel::CompanionModel(CompanionPaths paths, std::string path, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), path_(std::move(path)) {}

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
#ifdef LANTERNFIG_HAS_COMPANION_SERVER
#error "wire the socket service"
#else
    setState(State::Failed, qt(CompanionTexts::couldNotStart("the socket service is not part of this build")));
#endif
    refreshLaunchAtLogin();
}

void CompanionModel::stop() {
    if (!server_) return;
    server_->stop();
    server_.reset();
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
    auto result = CLIInstaller::install(paths_.tool, paths_.binDirectory, "lanternfig");
    bool onPath = CLIInstaller::isOnPath(paths_.binDirectory, path_);
    setCliMessage(qt(CompanionTexts::installMessage(result, onPath)));
}

void CompanionModel::recordEvent(const QString& text) {
    if (text.startsWith(QLatin1String("allowed"))) {
        setCount(allowed_, allowed_ + 1, &CompanionModel::allowedChanged);
    } else if (text.startsWith(QLatin1String("denied"))) {
        setCount(denied_, denied_ + 1, &CompanionModel::deniedChanged);
    }
    push(text);
}

void CompanionModel::setState(State state, const QString& failure) {
    QString message = state == State::Failed ? failure : QString();
    if (state == state_ && message == failure_) return;
    state_ = state;
    failure_ = message;
    emit stateChanged();
}

void CompanionModel::push(const QString& line) {
    recent_.prepend(line);
    while (recent_.size() > recentLimit) recent_.removeLast();
    emit recentChanged();
}

void CompanionModel::setCount(int& field, int value, void (CompanionModel::*changed)()) {
    if (field == value) return;
    field = value;
    emit(this->*changed)();
    emit countersTextChanged();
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
