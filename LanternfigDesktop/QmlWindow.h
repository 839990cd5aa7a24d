#pragma once

#include <QString>
#include <QVariantMap>

#include "ProgramTheme.h"

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

// How every program makes a window out of a QML file or type: its top item
// must be a Window; `properties` are its initial (required) properties.
// With a `theme`, the window joins it before any binding runs, so the
// first frame already has the theme's colours (ProgramTheme::follow). On
// failure every QML error is logged (category lanternfig.desktop, the file
// named) and nothing is returned; the caller owns the window.
namespace QmlWindow {

QQuickWindow* create(QQmlEngine& engine, const QString& url, const QVariantMap& properties = {},
                     ProgramTheme* theme = nullptr, ProgramTheme::Surface surface = ProgramTheme::Surface::opaque);

// The same for the QML type `type` of the module `uri` (a program's own
// windows, e.g. "Lanternfig.Popover", "PopoverWindow"), the module linked in.
QQuickWindow* fromModule(QQmlEngine& engine, const QString& uri, const QString& type,
                         const QVariantMap& properties = {}, ProgramTheme* theme = nullptr,
                         ProgramTheme::Surface surface = ProgramTheme::Surface::opaque);

// Lays out every item of a hidden window now, each before the item that
// holds it, as its first frame would. A window lays nothing out while it is
// hidden, and a nested layout whose items came and went meanwhile may miss
// its turn even once it shows; so a window kept hidden between uses is laid
// out before it is measured, placed and shown.
void layOut(QQuickWindow& window);

}  // namespace QmlWindow
}  // namespace lanternfig
