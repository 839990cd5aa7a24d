#pragma once

class QQmlEngine;

namespace lanternfig::StyleTypes {

// Makes the style's QML module "Lanternfig.Style 1.0" known: the
// environment, the mark item, the `Style` singleton and the components of
// the style's resources; loads the symbol font. Safe to call more than once.
void registerTypes();

}  // namespace lanternfig::StyleTypes
