/*
 * Holds one fixed table of sizes, which the lookups by family and by name both scan from the
 * front.
 */
#include "WidgetSizes.h"

namespace lanternfig::WidgetSizes {

const std::array<Size, 4>& all() {
    using Family = WidgetContent::Family;
    // Small has to stay first, because of() falls back to the front entry.
    static const std::array<Size, 4> sizes{{
        {Family::small, "small", 170, 170},
        {Family::medium, "medium", 360, 170},
        {Family::large, "large", 360, 376},
        {Family::extraLarge, "extra-large", 752, 376},
    }};
    return sizes;
}

const Size& of(WidgetContent::Family family) {
    for (const Size& size : all()) {
        if (size.family == family) return size;
    }
    return all().front();
}

// The match is exact, including case, so "Large" finds nothing.
std::optional<WidgetContent::Family> fromName(std::string_view name) {
    for (const Size& size : all()) {
        if (size.name == name) return size.family;
    }
    return std::nullopt;
}

}  // namespace lanternfig::WidgetSizes
