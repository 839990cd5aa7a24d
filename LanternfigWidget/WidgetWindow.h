#pragma once

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class ProgramTheme;
class WidgetController;

// Builds the widget's window: the view in WidgetView.qml over the
// controller's model, frameless and kept on the desktop, drawing its own
// background in the colours of `theme` (the entry's), which it follows.
namespace WidgetWindow {

// The window, not yet shown, owned by the caller; nullptr (reasons logged)
// when the view cannot be built.
QQuickWindow* create(QQmlEngine& engine, WidgetController* controller, ProgramTheme* theme);

}  // namespace WidgetWindow
}  // namespace lanternfig
