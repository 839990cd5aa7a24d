#include "StyleSingleton.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include "ThemeEnvironment.h"

namespace lanternfig {

ThemeEnvironment* StyleSingleton::environment(QQuickWindow* window) const {
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(window);
    // Owned by the window (or the program), never by the JavaScript engine.
    QQmlEngine::setObjectOwnership(environment, QQmlEngine::CppOwnership);
    return environment;
}

}  // namespace lanternfig
