#pragma once

// Runs `lanternfig list` in-process on a given scan and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "Command.h"
#include "ListCommand.h"

namespace lanternfig::cli {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome runWith(const ScanStep& scan, std::vector<std::string> arguments = {}, const EnrichStep& enrich = {}) {
    std::ostringstream out, err;
    int status = runList(arguments, Streams{out, err}, scan, enrich);
    return {status, out.str(), err.str()};
}

}  // namespace lanternfig::cli
