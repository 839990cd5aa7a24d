/*
 * Maps each density to its stored word and back through one table, so both directions agree; other
 * text gives no density.
 */
#include "Settings/Density.h"

#include "Support/RawValueTable.h"

namespace lanternfig {

namespace {

constexpr RawValueTable<Density, 2> densityValues{{{
    {Density::compact, "compact"},
    {Density::cards, "cards"},
}}};

}  // namespace

std::string_view rawValue(Density density) { return densityValues.raw(density); }

std::optional<Density> densityFromRaw(std::string_view text) { return densityValues.parse(text); }

}  // namespace lanternfig
