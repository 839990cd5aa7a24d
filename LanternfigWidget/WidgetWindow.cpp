#include "WidgetWindow.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "DesktopWindowHints.h"
#include "StyleTypes.h"
#include "WidgetBackgroundItem.h"
#include "WidgetController.h"

Q_DECLARE_LOGGING_CATEGORY(widgetLog)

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
    StyleTypes::registerTypes();
}

QQuickWindow* create(QQmlEngine& engine, WidgetController* controller) {
    registerTypes();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/lanternfig/widget/WidgetView.qml")));
    if (!component.isReady()) {
        for (const auto& error : component.errors()) qCWarning(widgetLog) << error.toString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(
        {{"model", QVariant::fromValue(controller->model())}, {"controller", QVariant::fromValue(controller)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        for (const auto& error : component.errors()) qCWarning(widgetLog) << error.toString();
        delete object;
        return nullptr;
    }
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    window->setTitle(QStringLiteral("Lanternfig Widget"));
    window->create();
    DesktopWindowHints::keepOnDesktop(*window);
    return window;
}

}  // namespace lanternfig::WidgetWindow
