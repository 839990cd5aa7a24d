#pragma once

class QQmlEngine;
class QQuickWindow;

namespace lanternfig {

class CompanionModel;
class ProgramTheme;
struct Theme;

// Builds the Companion's status window: the view in CompanionView.qml over a
// model, in a theme's colours.
namespace CompanionWindow {

// The window, not yet shown, owned by the caller; nullptr (with the reasons
// logged) when the view cannot be built. It follows `theme` from then on.
QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, ProgramTheme& theme);

// The same in one fixed theme.
QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, const Theme& theme);

}  // namespace CompanionWindow
}  // namespace lanternfig
