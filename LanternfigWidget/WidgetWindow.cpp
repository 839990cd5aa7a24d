/*
 * Loads the widget's view into a window and sets its flags, title and desktop hints, in that
 * order, before handing it back hidden.
 */
#include "WidgetWindow.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include "QmlWindow.h"
#include "WidgetController.h"
#include "X11WindowHints.h"

namespace lanternfig::WidgetWindow {

QQuickWindow* create(QQmlEngine& engine, WidgetController* controller, ProgramTheme* theme) {
    QQuickWindow* window = QmlWindow::fromModule(
        engine, QStringLiteral("Lanternfig.Widget"), QStringLiteral("WidgetView"),
        {{"model", QVariant::fromValue(controller->model())}, {"controller", QVariant::fromValue(controller)}}, theme,
        ProgramTheme::Surface::translucent);
    if (!window) return nullptr;
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    window->setTitle(QStringLiteral("Lanternfig Widget"));
    // Makes the native window without showing it, so that the hints have a window to be set on
    // before it first appears.
    window->create();
    X11WindowHints::keepOnDesktop(*window);
    return window;
}

}  // namespace lanternfig::WidgetWindow
