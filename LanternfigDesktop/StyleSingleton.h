#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "ThemeEnvironment.h"

namespace lanternfig {

// The QML singleton `Style`: how a view finds its window's environment.
// Components bind `env: Style.environment(Window.window)`, so they follow
// their window and fall back to the defaults outside one.
class StyleSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Style)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE lanternfig::ThemeEnvironment* environment(QQuickWindow* window) const;
};

}  // namespace lanternfig
