#pragma once

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class CompanionModel;
struct Theme;

// Builds the Companion's status window: the view in CompanionView.qml over a
// model, in a theme's colours.
namespace CompanionWindow {

// The window, not yet shown, owned by the caller; nullptr (with the reasons
// logged) when the view cannot be built.
QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, const Theme& theme);

}  // namespace CompanionWindow
}  // namespace lanternfig
