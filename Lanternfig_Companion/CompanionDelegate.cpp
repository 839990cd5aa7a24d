#include "CompanionDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include "CompanionWindow.h"
#include "Support/FileWriting.h"

Q_DECLARE_LOGGING_CATEGORY(companionLog)

namespace lanternfig {

CompanionDelegate::CompanionDelegate(CompanionPaths paths, std::string path, QObject* parent)
    : QObject(parent),
      model_(std::make_unique<CompanionModel>(paths, std::move(path))),
      settings_(paths.settingsFile()),
      themeChoice_(paths.appSettingsFile(), theme_) {}

CompanionDelegate::~CompanionDelegate() {
    delete window_;
    engine_.reset();
    model_.reset();
}

void CompanionDelegate::applicationDidFinishLaunching() {
    model_->start();
    if (model_->state() == CompanionModel::State::Running) {
        qCInfo(companionLog).noquote() << "serving on" << QString::fromStdString(model_->paths().socketPath);
    } else {
        qCWarning(companionLog).noquote() << model_->statusText();
    }
    if (settings_.welcomed()) return;
    // A failed write is reported by the file; the welcome then simply runs
    // again next time.
    settings_.setWelcomed(true);
    model_->setLaunchAtLogin(true);
    showWindow();
}

void CompanionDelegate::showWindow() {
    model_->refreshCommandLineTool();
    if (!window_) {
        engine_ = std::make_unique<QQmlEngine>();
        connect(engine_.get(), &QQmlEngine::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        window_ = CompanionWindow::create(*engine_, model_.get(), theme_);
        if (!window_) return;
        if (QScreen* screen = window_->screen()) {
            QRect area = screen->availableGeometry();
            window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    qCInfo(companionLog) << "window shown";
}

int CompanionDelegate::applicationWillTerminate() {
    const int stuck = model_->stop();
    if (window_) window_->hide();
    return stuck;
}

}  // namespace lanternfig
