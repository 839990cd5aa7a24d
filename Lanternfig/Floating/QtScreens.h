#pragma once

#include "FloatingWindow.h"

namespace lanternfig {

// The desktop's screens through Qt: their available areas (without panels)
// and the pointer, in the panel geometry's y-up coordinates.
class QtScreens final : public ScreenSource {
public:
    std::vector<Rect> screens() const override;
    std::optional<Rect> mainScreen() const override;
    Point pointer() const override;

    // The primary screen's bottom edge in Qt's coordinates (0 without screens).
    static double flipLine();
};

}  // namespace lanternfig
