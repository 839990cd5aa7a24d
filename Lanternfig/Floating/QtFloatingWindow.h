#pragma once

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

#include "FloatingWindow.h"

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class PanelContentModel;
class ProgramTheme;

// The floating panel's real window: a frameless tool window above the
// others on every workspace, showing FloatingPanelWindow.qml. It converts
// between Qt's y-down coordinates and the panel geometry's at this one
// boundary, and tells what the user does with it through its signals.
class QtFloatingWindow final : public QObject, public FloatingWindow {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel hosts")
    // Whether a compositor drew the desktop when the panel last showed:
    // without one the panel is square and opaque, since its transparent
    // corners would show black.
    Q_PROPERTY(bool composited READ composited NOTIFY compositedChanged)

public:
    // With a `theme`, the window follows it (ProgramTheme::follow).
    QtFloatingWindow(QQmlEngine& engine, PanelContentModel& content, ProgramTheme* theme = nullptr, QObject* parent = nullptr);
    ~QtFloatingWindow() override;

    // Null while the panel is closed (its window goes a second after it
    // hides) or when its view failed to load: never keep the pointer.
    QQuickWindow* quickWindow() const { return window_.get(); }
    bool loaded() const { return !failedToLoad_; }
    // How long the window outlives a hide (ViewMemory::closedWindowLife).
    void setClosedWindowLife(std::chrono::milliseconds life) { closedLife_.setInterval(life); }

    Rect frame() const override;
    void setFrame(const Rect& frame, bool animated) override;
    void show() override;
    void hide() override;
    void bringToFront() override;
    bool isVisible() const override;
    bool isActive() const override;
    void setOpacity(double opacity, bool animated) override;
    double opacity() const override;
    bool composited() const { return composited_; }

    // From the window's own drag and resize handlers.
    // The window's top-left corner and size, in Qt's coordinates.
    Q_INVOKABLE void dragTo(double x, double y);
    Q_INVOKABLE void resizeTo(double width, double height);
    Q_INVOKABLE void pointerOver(bool inside) { emit pointerChanged(inside); }
    Q_INVOKABLE void dragEnded() { emit dragFinished(); }
    Q_INVOKABLE void resizeEnded() { emit resizeFinished(); }

signals:
    void movedByUser();
    void dragFinished();
    void resizeFinished();
    void pointerChanged(bool inside);
    void activeChanged();
    // The window manager asked the panel to close (Alt+F4, its window
    // menu, a pager): the window stays, hidden by whoever listens.
    void closeRequested();
    void compositedChanged();
    // The desktop's reduced motion, at each new window and when it changes.
    void reduceMotionChanged(bool reduce);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fade into and out of the ghost opacity: quick, so the panel is
    // solid again before the pointer has settled on it.
    static constexpr std::chrono::milliseconds fadeDuration{180};

    QQuickWindow* make();
    void drop();

    QQmlEngine& engine_;
    PanelContentModel& content_;
    ProgramTheme* theme_;
    std::unique_ptr<QQuickWindow> window_;
    bool failedToLoad_ = false;
    // Kept while there is no window.
    std::optional<QRect> frame_;
    double opacity_ = 1;
    bool composited_ = true;
    QPropertyAnimation fade_;
    QTimer closedLife_;
};

}  // namespace lanternfig
