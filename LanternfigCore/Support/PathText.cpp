/*
 * Cuts a path's text after its last slash, or returns it whole.
 */
#include "Support/PathText.h"

namespace lanternfig {

std::string lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace lanternfig
