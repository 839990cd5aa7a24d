#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "MacProvider.h"
#include "ProgramTheme.h"
#include "WidgetConfiguration.h"
#include "WidgetViewModel.h"

class QFileSystemWatcher;
class QMenu;
class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

// The running widget: reads the data file whenever its folder changes and at
// the latest every two minutes, keeps the view model current, and owns the
// window with its size, place, context menu and login item.
class WidgetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The controller is made by the program")

public:
    struct Options {
        MacProvider provider{std::nullopt};
        // Where size and place are kept; none keeps nothing.
        std::optional<std::filesystem::path> configFile;
        // The user's configuration folder, for the autostart entry; none
        // offers no login switch.
        std::optional<std::filesystem::path> configHome;
        // What the autostart entry starts.
        std::filesystem::path executable;
        // Shows the sample list instead of the file, and watches nothing.
        bool preview = false;
        std::function<Timestamp()> clock = Timestamp::now;
        WidgetViewModel::Opener opener;
    };

    static constexpr const char* loginItemID = "dev.lanternfig.Lanternfig.Widget";
    // A change of the folder is read once its events rest this long...
    static constexpr std::chrono::milliseconds settle{50};
    // ...and at the latest this long after the first of them.
    static constexpr std::chrono::milliseconds maxSettle{250};
    // A dragged widget's place is saved once it has rested this long, not
    // at every step of the drag.
    static constexpr std::chrono::milliseconds placeSettle{500};

    explicit WidgetController(Options options, QObject* parent = nullptr);
    ~WidgetController() override;

    WidgetViewModel* model() { return &model_; }
    const WidgetConfiguration& configuration() const { return configuration_; }

    // Builds the window in the saved size and place; false (reasons logged)
    // when the view cannot be built. Not shown yet.
    bool createWindow(QQmlEngine& engine);
    QQuickWindow* window() const { return window_.get(); }

    // Reads the file now and draws what it holds.
    void reload();

    void setFamily(WidgetContent::Family family);

    bool launchesAtLogin() const;
    // Writes or removes the autostart entry; false (reason logged) when that failed.
    bool setLaunchAtLogin(bool on);

    // The context menu, built afresh so its checks show the current state;
    // owned by the caller.
    std::unique_ptr<QMenu> buildMenu();

    // What the folder watch calls for each event.
    void folderChanged();

    // What the folder watch looks at, and when the next reading is due.
    QStringList watchedPaths() const;
    int refreshIntervalMs() const { return refreshTimer_.interval(); }

    Q_INVOKABLE void showContextMenu(QPointF globalPosition);
    // A press on the background, the pointer moving with the button held,
    // and its release: the window manager moves the window with the pointer
    // once the pointer has gone the desktop's drag distance, so a tap (a
    // touchpad's quick press and release) moves nothing.
    Q_INVOKABLE void pointerPressed(QPointF at);
    Q_INVOKABLE void pointerMoved(QPointF at);
    Q_INVOKABLE void pointerReleased();

signals:
    void closeRequested();
    // The window manager was asked to move the window with the pointer.
    void moveStarted();

private:
    void rearmWatch();
    void remember();

    Options options_;
    std::optional<QPointF> pressedAt_;
    WidgetViewModel model_;
    WidgetConfiguration configuration_;
    std::optional<JsonFile> configFile_;
    QFileSystemWatcher* watcher_;
    QTimer refreshTimer_;
    QTimer settleTimer_;
    QTimer stormTimer_;
    QTimer placeTimer_;
    ProgramTheme theme_;
    std::unique_ptr<QQuickWindow> window_;
};

}  // namespace lanternfig
