#pragma once

#include <QString>

// The families every view draws text with. They are pinned rather than left
// to the desktop's default so that rows, badges and the gallery lay out the
// same on every machine (the widths of ports and pills are part of the look);
// without the pinned family installed the desktop's own general or fixed
// font stands in. Sizes are set in pixels (`font.pixelSize`), never points,
// so a desktop's font DPI setting cannot grow one view and not another.
namespace lanternfig::Fonts {

QString ui();
QString mono();

}  // namespace lanternfig::Fonts
