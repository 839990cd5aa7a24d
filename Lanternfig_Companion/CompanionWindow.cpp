#include "CompanionWindow.h"

#include <QColor>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "CompanionModel.h"
#include "StyleTypes.h"
#include "ThemeEnvironment.h"
#include "WindowStyle.h"
#include "Themes/Theme.h"

Q_LOGGING_CATEGORY(companionLog, "lanternfig.companion")

namespace lanternfig::CompanionWindow {

namespace {

QColor color(const RGBA& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

QColor opaque(const RGBA& c) { return color(c.withAlpha(1)); }

}  // namespace

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterUncreatableType<CompanionModel>("Lanternfig.Companion", 1, 0, "CompanionModel",
                                               "The model is made by the program");
    StyleTypes::registerTypes();
}

QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, const Theme& theme) {
    registerTypes();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/lanternfig/companion/CompanionView.qml")));
    QVariantMap properties{
        {"model", QVariant::fromValue(model)},
        {"accent", color(theme.accent)},
        {"glow", color(theme.glow)},
        {"tint", color(theme.accentText)},
        {"backgroundTop", opaque(theme.bgTop)},
        {"backgroundBottom", opaque(theme.bgBottom)},
        {"panel", opaque(theme.panelTop)},
        {"edge", color(theme.edge)},
        {"textColor", opaque(theme.text)},
        {"secondaryColor", opaque(theme.textSecondary)},
        {"success", opaque(theme.success())},
        {"warning", opaque(theme.warning())},
        {"failure", opaque(theme.killRestForeground())},
    };
    // The window's environment carries the theme before the view reads it.
    QObject* object = component.beginCreate(engine.rootContext());
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        for (const auto& error : component.errors()) qCWarning(companionLog) << error.toString();
        delete object;
        return nullptr;
    }
    ThemeEnvironment::forWindow(window)->setTheme(theme);
    WindowStyle::apply(window, theme);
    component.setInitialProperties(window, properties);
    component.completeCreate();
    return window;
}

}  // namespace lanternfig::CompanionWindow
