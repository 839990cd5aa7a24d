/*
 * Joins texts by putting the separator before each part but the first: "a", "", "b" with "," give
 * "a,,b".
 */
#include "Support/TextJoin.h"

namespace lanternfig {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

}  // namespace lanternfig
