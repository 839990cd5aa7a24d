#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "Discovery/ServerModel.h"
#include "Identification/ServerEnricher.h"

namespace lanternfig::cli {

// Reads the servers listening now; throws SocketTableError when it cannot.
using ScanStep = std::function<std::vector<Server>(Timestamp now)>;
// Probes and identifies scanned servers; never fails. `unfinished` counts
// the servers whose probe did not answer in time (listed unprobed).
using EnrichStep = std::function<Enrichment(std::vector<Server> servers, Timestamp now)>;

// How long `list` waits for the probes in all.
inline constexpr std::chrono::seconds listProbeDeadline{2};

// `lanternfig list [--all] [--no-probe] [--json [--pretty] [--command-lines]]`:
// one line per server, or with --json the scan report (compact, or indented
// with --pretty). Servers are first probed over HTTP on this machine and
// identified (`enrich`); with --no-probe nothing is contacted and they are
// identified from their process and port alone. Like the panel's default list
// it leaves out plain TCP listeners and desktop applications' servers unless
// --all is given. Probing ends after `listProbeDeadline`: servers that have
// not answered by then are listed unprobed (so hidden without --all), and
// standard error says how many. "No servers are listening." when there are
// none; "Couldn't read the list of listening ports." on standard error (exit 1)
// when the table cannot be read; usage errors exit 2. Without an enrich step
// the scanned servers are listed as they came.
int listCommand(const std::vector<std::string>& arguments, Streams streams);
int runList(const std::vector<std::string>& arguments, Streams streams, const ScanStep& scan,
            const EnrichStep& enrich = {});

// The probing of a real run, with the application's settings (1.5 s,
// 65,536 bytes, the built-in rules, at most 6 probes at once), a fresh cache
// and `listProbeDeadline`.
EnrichStep probingEnrichStep();

}  // namespace lanternfig::cli
