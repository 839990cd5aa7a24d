#include "WidgetWindow.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "DesktopWindowHints.h"
#include "WidgetBackgroundItem.h"
#include "WidgetController.h"

Q_DECLARE_LOGGING_CATEGORY(widgetLog)

namespace lanternfig::WidgetWindow {

namespace {

constexpr char widgetSymbolFontFile[] =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

}  // namespace

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterUncreatableType<WidgetViewModel>("Lanternfig.Widget", 1, 0, "WidgetViewModel",
                                                "The model is made by the program");
    qmlRegisterUncreatableType<WidgetController>("Lanternfig.Widget", 1, 0, "WidgetController",
                                                 "The controller is made by the program");
    qmlRegisterType<WidgetBackgroundItem>("Lanternfig.Widget", 1, 0, "WidgetBackground");
    if (!QFontDatabase::families().contains(WidgetViewModel::symbolFont()) &&
        QFontDatabase::addApplicationFont(QLatin1String(widgetSymbolFontFile)) < 0) {
        qCWarning(widgetLog) << "symbol font missing:" << widgetSymbolFontFile;
    }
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
