#include "QmlWindow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "DesktopLog.h"
#include "StyleTypes.h"

Q_LOGGING_CATEGORY(desktopLog, "lanternfig.desktop")

namespace lanternfig::QmlWindow {

QQuickWindow* create(QQmlEngine& engine, const QString& url, const QVariantMap& properties, ProgramTheme* theme,
                     ProgramTheme::Surface surface) {
    StyleTypes::registerTypes();
    QQmlComponent component(&engine, QUrl(url));
    if (component.isError()) {
        for (const auto& error : component.errors()) qCWarning(desktopLog).noquote() << error.toString();
        return nullptr;
    }
    QObject* object = component.beginCreate(engine.rootContext());
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        for (const auto& error : component.errors()) qCWarning(desktopLog).noquote() << error.toString();
        if (object) {
            qCWarning(desktopLog).noquote() << url << "does not describe a window";
            component.completeCreate();
        }
        delete object;
        return nullptr;
    }
    if (theme) theme->follow(window, surface);
    component.setInitialProperties(window, properties);
    component.completeCreate();
    if (component.isError()) {
        for (const auto& error : component.errors()) qCWarning(desktopLog).noquote() << error.toString();
        delete window;
        return nullptr;
    }
    return window;
}

namespace {

void layOutTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) layOutTree(child);
    item->ensurePolished();
}

}  // namespace

void layOut(QQuickWindow& window) {
    // Twice: a text that wraps learns its height from the width its layout gave it.
    for (int pass = 0; pass < 2; ++pass) layOutTree(window.contentItem());
}

}  // namespace lanternfig::QmlWindow
