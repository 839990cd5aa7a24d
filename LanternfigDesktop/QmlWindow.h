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

}  // namespace QmlWindow
}  // namespace lanternfig
