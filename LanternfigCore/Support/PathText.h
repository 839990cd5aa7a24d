#pragma once

#include <string>
#include <string_view>

namespace lanternfig {

// What follows the last '/' of a path as the kernel or a process reports it
// ("/usr/bin/node" -> "node", "node" -> "node", "/a/" -> ""). Plain text work:
// the path is never looked up.
std::string lastComponent(std::string_view path);

}  // namespace lanternfig
