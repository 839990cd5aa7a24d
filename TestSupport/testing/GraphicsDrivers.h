#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace lanternfig::testing {

// The lines of this process's memory map that belong to a graphics driver:
// a view drawn by the CPU loads none.
inline std::vector<std::string> mappedGraphicsDrivers() {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* driver : {"/dri/", "libGLX_mesa", "libEGL_mesa", "libLLVM"}) {
            if (line.find(driver) != std::string::npos) found.push_back(line);
        }
    }
    return found;
}

}  // namespace lanternfig::testing
