#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class PanelContentModel;
class ProgramTheme;

// The popover's window: opened by the tray icon next to the icon (or the
// pointer), kept inside the screen's available area, and closed by Escape
// or when it loses focus, as a click anywhere else makes it.
class PopoverWindow : public QObject {
    Q_OBJECT

public:
    // How long the popover waits for the focus to come back after
    // `keepThrough`, or to come at all after it opens; past it, without
    // the focus, it closes.
    static constexpr int regainFocusMs = 1000;

    // With a `theme`, the window follows it (ProgramTheme::follow).
    PopoverWindow(QQmlEngine& engine, PanelContentModel& content, ProgramTheme* theme = nullptr, QObject* parent = nullptr);
    ~PopoverWindow() override;

    // Makes the window when there is none; null when its view failed to load.
    // A closed popover's window goes a second later: never keep the pointer.
    QQuickWindow* quickWindow();
    // The window while there is one, made by nothing here.
    QQuickWindow* existingWindow() const { return window_.get(); }
    bool isOpen() const;
    // Opens next to `trayIcon` when it is known, else next to the pointer.
    void open(std::optional<QRect> trayIcon);
    void toggle(std::optional<QRect> trayIcon);
    // A window the popover opens beside rather than over (the floating
    // panel while it shows), in the window system's coordinates.
    void setKeepClear(std::function<std::optional<QRect>()> keepClear) { keepClear_ = std::move(keepClear); }
    // Runs a change the popover asked for that hides another of our
    // windows (its button closing the floating panel): the window system
    // takes the focus away for an instant, and the popover stays open and
    // takes it back rather than closing.
    void keepThrough(const std::function<void()>& change);
    // How long the window outlives a close (ViewMemory::closedWindowLife).
    void setClosedWindowLife(std::chrono::milliseconds life) { closedLife_.setInterval(life); }

public slots:
    void close();

private:
    void place();
    void focusChanged();

    QQmlEngine& engine_;
    std::unique_ptr<QQuickWindow> window_;
    bool failedToLoad_ = false;
    QTimer closedLife_;
    PanelContentModel& content_;
    ProgramTheme* theme_;
    std::optional<QRect> trayIcon_;
    std::function<std::optional<QRect>()> keepClear_;
    QPoint pointer_;
    // When the popover last went because it lost the focus.
    QElapsedTimer lostFocus_;
    // Since when the popover is taking the focus back (keepThrough).
    QElapsedTimer regainingFocus_;
    // Whether the popover has had the focus since it last opened; till
    // then a change of focus closes it only if the focus does not come.
    bool heldFocus_ = false;
    QTimer awaitingFocus_;
};

}  // namespace lanternfig
