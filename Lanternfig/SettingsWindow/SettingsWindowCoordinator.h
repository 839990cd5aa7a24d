#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QQmlEngine;

namespace lanternfig {

class ProgramTheme;
class SettingsWindowModel;

// The one settings window of the process. Asking for it while it is open
// brings it to the front and gives it the keyboard; closing it discards it
// (and its model), so the next one starts on the first tab. The tray
// application runs on either way.
class SettingsWindowCoordinator : public QObject {
    Q_OBJECT

public:
    using ModelFactory = std::function<std::unique_ptr<SettingsWindowModel>()>;

    SettingsWindowCoordinator(QQmlEngine& engine, ProgramTheme* theme, ModelFactory makeModel,
                              QObject* parent = nullptr);
    ~SettingsWindowCoordinator() override;

    void show();
    QQuickWindow* window() const { return window_; }
    SettingsWindowModel* model() const { return model_.get(); }

signals:
    // A window was made or the open one went away.
    void windowChanged();

private:
    void discard();

    QQmlEngine& engine_;
    ProgramTheme* theme_;
    ModelFactory makeModel_;
    std::unique_ptr<SettingsWindowModel> model_;
    QPointer<QQuickWindow> window_;
};

}  // namespace lanternfig
