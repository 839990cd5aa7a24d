#include "WidgetWindow.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include "QmlWindow.h"
#include "WidgetBackgroundItem.h"
#include "WidgetController.h"
#include "X11WindowHints.h"

namespace lanternfig::WidgetWindow {

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterUncreatableType<WidgetViewModel>("Lanternfig.Widget", 1, 0, "WidgetViewModel",
                                                "The model is made by the program");
    qmlRegisterUncreatableType<WidgetController>("Lanternfig.Widget", 1, 0, "WidgetController",
                                                 "The controller is made by the program");
    qmlRegisterType<WidgetBackgroundItem>("Lanternfig.Widget", 1, 0, "WidgetBackground");
}

QQuickWindow* create(QQmlEngine& engine, WidgetController* controller) {
    registerTypes();
    QQuickWindow* window = QmlWindow::create(
        engine, QStringLiteral("qrc:/lanternfig/widget/WidgetView.qml"),
        {{"model", QVariant::fromValue(controller->model())}, {"controller", QVariant::fromValue(controller)}});
    if (!window) return nullptr;
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    window->setTitle(QStringLiteral("Lanternfig Widget"));
    window->create();
    X11WindowHints::keepOnDesktop(*window);
    return window;
}

}  // namespace lanternfig::WidgetWindow
