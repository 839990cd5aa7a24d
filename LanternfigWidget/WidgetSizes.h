#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Widget/WidgetContent.h"

// The four sizes the desktop widget comes in, by name and in pixels.
namespace lanternfig::WidgetSizes {

struct Size {
    WidgetContent::Family family;
    std::string_view name;  // as written in widget.json and given to --render
    int width;
    int height;
};

const std::array<Size, 4>& all();

// The size of `family`; the small one for a family the desktop widget does not offer.
const Size& of(WidgetContent::Family family);

// "small", "medium", "large" or "extra-large"; nothing for anything else.
std::optional<WidgetContent::Family> fromName(std::string_view name);

}  // namespace lanternfig::WidgetSizes
