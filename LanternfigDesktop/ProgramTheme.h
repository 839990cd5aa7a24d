#pragma once

#include <QObject>
#include <QString>

#include "Themes/Theme.h"

class QQuickWindow;

namespace lanternfig {

class ThemeEnvironment;

// The theme a program's windows draw with, and the one call a window makes
// to follow it: `follow(window)`. From then on the window's environment
// (what `Style.environment(Window.window)` gives its views) has the
// program's theme now and after every `setTheme`, its clear colour and icon
// are the theme's (unless `keepClearColour`, for translucent windows), and
// it follows the desktop's contrast, transparency and reduced-motion
// settings. Views bind to the environment and nothing else.
class ProgramTheme : public QObject {
    Q_OBJECT

public:
    explicit ProgramTheme(QObject* parent = nullptr);

    const Theme& theme() const { return theme_; }
    void setTheme(const Theme& theme);
    // A catalogue id; an unknown id is the default theme.
    void setThemeId(const QString& id);

    enum class Surface { opaque, translucent };
    ThemeEnvironment* follow(QQuickWindow* window, Surface surface = Surface::opaque);

signals:
    void themeChanged();

private:
    Theme theme_;
};

}  // namespace lanternfig
