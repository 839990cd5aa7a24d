#pragma once

namespace lanternfig::PanelTypes {

// Registers the panel's models and views under "Lanternfig.Panel" (and the
// rows' and style's types they use); call before loading panel QML.
void registerTypes();

}  // namespace lanternfig::PanelTypes
