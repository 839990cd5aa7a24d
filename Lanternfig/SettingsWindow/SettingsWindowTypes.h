#pragma once

namespace lanternfig::SettingsWindowTypes {

// The settings window's models and pages as the QML module
// `Lanternfig.SettingsWindow 1.0`; safe to call more than once.
void registerTypes();

}  // namespace lanternfig::SettingsWindowTypes
