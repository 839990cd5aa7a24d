#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"

// Free of Qt on purpose: the identification rules have a member named
// `signals`, which Qt's keyword macro would rewrite.
namespace lanternfig::StandardScan {

// Discovery's scan of the kernel's socket table; throws when it cannot be read.
std::function<std::vector<Server>(Timestamp)> scanner();

// One enricher for the life of the application, so probe answers are
// remembered between passes: 1.5 s per probe, at most 64 KiB of a page, six
// probes at once, an answer trusted for 30 s. A pass waits for its probes no
// longer than the deadline it is given; slower ones finish in the background.
std::function<std::vector<Server>(std::vector<Server>, Timestamp, std::chrono::steady_clock::duration)> enricher();

}  // namespace lanternfig::StandardScan
