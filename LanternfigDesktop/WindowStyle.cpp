/*
 * Sets a window's clear colour and icon from the theme given; a later theme change needs another
 * call.
 */
#include "WindowStyle.h"

#include <QQuickWindow>

#include "AppIcon.h"
#include "StyleColor.h"
#include "Themes/Theme.h"

namespace lanternfig::WindowStyle {

void apply(QQuickWindow* window, const Theme& theme) {
    if (!window) return;
    window->setColor(StyleColor::of(theme.bgTop));
    window->setIcon(AppIcon::icon(theme));
}

}  // namespace lanternfig::WindowStyle
