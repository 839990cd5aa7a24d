#pragma once

#include <string>
#include <string_view>

#include "Support/JsonCoding.h"

namespace lanternfig {

// One row of a settings table: the key it is stored under, the member that
// holds it in memory, the signal that tells it changed, and how it is read
// from and written to the stored JSON. `decode` never fails: it gives the
// default for a value that is missing (nullptr) or cannot be read, with any
// clamp applied. `problems`, where given, says in a sentence what of a
// stored value `decode` could not take (empty when it took all of it).
template <typename Owner, typename T>
struct Setting {
    std::string_view key;
    T Owner::*value;
    void (Owner::*changed)();
    T (*decode)(const Json* stored);
    Json (*encode)(const T& value);
    std::string (*problems)(std::string_view key, const Json* stored) = nullptr;
};

}  // namespace lanternfig
