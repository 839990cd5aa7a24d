#pragma once

namespace lanternfig::RowTypes {

// Makes the rows' QML module "Lanternfig.Rows 1.0" known (the row model,
// the empty state and the updated label, and the delegates of the
// application's resources under Rows/), after the style's. Safe to call
// more than once.
void registerTypes();

}  // namespace lanternfig::RowTypes
