#pragma once

#include <string>
#include <string_view>

namespace lanternfig::testing {

// An outside name as the views set it apart inside their own sentences: one
// bidirectional isolate.
inline std::string iso(std::string_view name) { return "\u2068" + std::string(name) + "\u2069"; }

}  // namespace lanternfig::testing
