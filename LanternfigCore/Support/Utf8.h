#pragma once

#include <string>
#include <string_view>

namespace lanternfig {

// Bytes from outside (process names, command lines, file contents) as valid
// UTF-8: every ill-formed sequence becomes U+FFFD, one per maximal ill-formed
// subpart, so text is never rejected and never passed on broken.
std::string decodeUtf8Lenient(std::string_view bytes);

}  // namespace lanternfig
