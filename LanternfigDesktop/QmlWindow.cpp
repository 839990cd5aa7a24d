#include "QmlWindow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "DesktopLog.h"

Q_LOGGING_CATEGORY(desktopLog, "lanternfig.desktop")

namespace lanternfig::QmlWindow {

namespace {

QQuickWindow* createFrom(QQmlComponent& component, const QString& name, const QVariantMap& properties,
                         ProgramTheme* theme, ProgramTheme::Surface surface) {
    // A type's own errors name its file; those of the one-line document that
    // asks for it (a module or type that is not there) are said with the
    // name that was asked for.
    auto logErrors = [&] {
        const QString asked = component.url().isEmpty() ? name + QStringLiteral(": ") : QString();
        for (const auto& error : component.errors()) qCWarning(desktopLog).noquote() << asked + error.toString();
    };
    if (component.isError()) {
        logErrors();
        return nullptr;
    }
    QObject* object = component.beginCreate(component.engine()->rootContext());
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        logErrors();
        if (object) {
            qCWarning(desktopLog).noquote() << name << "does not describe a window";
            component.completeCreate();
        }
        delete object;
        return nullptr;
    }
    if (theme) theme->follow(window, surface);
    component.setInitialProperties(window, properties);
    component.completeCreate();
    if (component.isError()) {
        logErrors();
        delete window;
        return nullptr;
    }
    return window;
}

}  // namespace

QQuickWindow* create(QQmlEngine& engine, const QString& url, const QVariantMap& properties, ProgramTheme* theme,
                     ProgramTheme::Surface surface) {
    QQmlComponent component(&engine, QUrl(url));
    return createFrom(component, url, properties, theme, surface);
}

QQuickWindow* fromModule(QQmlEngine& engine, const QString& uri, const QString& type, const QVariantMap& properties,
                         ProgramTheme* theme, ProgramTheme::Surface surface) {
    // Qt 6.4 has no engine call that loads a type by module and name: a
    // one-line document that imports the module and is that type does it,
    // and the window is the type's own object.
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(uri, type).toUtf8(), QUrl());
    return createFrom(component, uri + u'.' + type, properties, theme, surface);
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
