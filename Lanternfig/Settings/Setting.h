#pragma once

#include <string_view>

#include "Support/JsonCoding.h"

namespace lanternfig {

// One row of a settings table: the key it is stored under, the member that
// holds it in memory, the signal that tells it changed, and how it is read
// from and written to the stored JSON. `decode` never fails: it gives the
// default for a value that is missing (nullptr) or cannot be read, with any
// clamp applied.
template <typename Owner, typename T>
struct Setting {
    std::string_view key;
    T Owner::*value;
    void (Owner::*changed)();
    T (*decode)(const Json* stored);
    Json (*encode)(const T& value);
};

}  // namespace lanternfig
