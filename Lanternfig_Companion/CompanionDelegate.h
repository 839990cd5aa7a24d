#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

#include "AppThemeChoice.h"
#include "CompanionModel.h"
#include "CompanionSettings.h"
#include "ProgramTheme.h"

class QQmlEngine;

namespace lanternfig {

// The Companion's application shell: starts the socket service, greets the
// user on the very first launch, shows the status window on request and
// stops the service when the program ends.
class CompanionDelegate : public QObject {
    Q_OBJECT
public:
    CompanionDelegate(CompanionPaths paths, std::string path, QObject* parent = nullptr);
    ~CompanionDelegate() override;

    CompanionModel& model() { return *model_; }
    QQuickWindow* window() const { return window_; }

    // Starts the service; on the first launch ever also turns on the login
    // item and shows the window. Later launches stay silent.
    void applicationDidFinishLaunching();
    // Creates the window on first use, then brings it to the front.
    void showWindow();
    // Stops the service, which removes the socket file. Returns how many
    // stops were still running after the service's grace (CompanionModel::stop).
    int applicationWillTerminate();

private:
    std::unique_ptr<CompanionModel> model_;
    CompanionSettings settings_;
    ProgramTheme theme_;
    AppThemeChoice themeChoice_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

}  // namespace lanternfig
