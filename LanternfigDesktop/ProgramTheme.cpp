/*
 * Holds one theme and passes it on to every followed window: setTheme emits themeChanged, each
 * window's environment takes the new theme, and an opaque window is then restyled from its
 * environment.
 */
#include "ProgramTheme.h"

#include <QQuickWindow>

#include "ThemeEnvironment.h"
#include "Themes/Themes.h"
#include "WindowStyle.h"

namespace lanternfig {

ProgramTheme::ProgramTheme(QObject* parent) : QObject(parent), theme_(Themes::defaultTheme()) {}

void ProgramTheme::setTheme(const Theme& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    emit themeChanged();
}

void ProgramTheme::setThemeId(const QString& id) { setTheme(Themes::theme(id.toStdString())); }

ThemeEnvironment* ProgramTheme::follow(QQuickWindow* window, Surface surface) {
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(window);
    if (!window) return environment;
    environment->setTheme(theme_);
    // The environment is the context object, so its destruction ends the connection.
    connect(this, &ProgramTheme::themeChanged, environment, [this, environment] { environment->setTheme(theme_); });
    if (surface == Surface::opaque) {
        auto paint = [window, environment] { WindowStyle::apply(window, environment->theme()); };
        connect(environment, &ThemeEnvironment::themeChanged, window, paint);
        // The environment got its theme before this connection existed, so the first styling is
        // done by hand.
        paint();
    }
    return environment;
}

}  // namespace lanternfig
