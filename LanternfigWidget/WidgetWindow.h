#pragma once

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class WidgetController;

// Builds the widget's window: the view in WidgetView.qml over the
// controller's model, frameless and kept on the desktop.
namespace WidgetWindow {

// The window, not yet shown, owned by the caller; nullptr (reasons logged)
// when the view cannot be built.
QQuickWindow* create(QQmlEngine& engine, WidgetController* controller);

}  // namespace WidgetWindow
}  // namespace lanternfig
