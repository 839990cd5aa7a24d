#pragma once

#include <string>
#include <vector>

namespace lanternfig {

// What a process was started with: the executable as the kernel recorded it
// and the argument vector (argument 0 is the program as invoked).
struct ArgumentVector {
    std::string executablePath;
    std::vector<std::string> arguments;

    bool operator==(const ArgumentVector&) const = default;
};

}  // namespace lanternfig
