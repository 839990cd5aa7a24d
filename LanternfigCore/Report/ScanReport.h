#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerModel.h"
#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// One server of the scan report: the machine-readable form that scripts read.
// Enumerations are kept as their raw texts, as the report carries them.
struct ServerReport {
    struct Prov {
        std::string name;
        std::optional<std::string> category;
        std::string confidence;
        std::optional<double> score;
        std::optional<std::string> runtime;
        std::vector<std::string> evidence;

        bool operator==(const Prov&) const = default;
    };

    struct Proc {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::uint64_t> startTime;
        bool restricted = false;
        // Only in a report built with the command included.
        std::optional<std::vector<std::string>> command;
        std::optional<std::string> cwd;

        bool operator==(const Proc&) const = default;
    };

    struct Endpoint {
        std::string scheme;
        std::vector<std::string> addresses;
        std::string exposure;

        bool operator==(const Endpoint&) const = default;
    };

    std::string id;
    std::uint16_t port = 0;
    std::int32_t pid = 0;
    std::string state;
    // Rebuilt from the endpoint, never taken from the page the server returned.
    std::optional<std::string> url;
    std::string address;
    std::optional<std::string> title;
    std::optional<Prov> provider;
    std::optional<std::string> project;
    Proc process;
    Endpoint endpoint;

    ServerReport() = default;
    // The row of `server`, its project found by `projectOf` (by default from
    // the process's working directory, through the shared project cache). The
    // command line and working directory are copied only when
    // `includeCommand` is true: they can hold secrets passed as arguments.
    ServerReport(const Server& server, bool includeCommand, const ProjectLookup& projectOf = ProjectResolver::project);

    bool operator==(const ServerReport&) const = default;
};

// The report of one scan.
struct ScanReport {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Timestamp scannedAt;
    std::vector<ServerReport> servers;

    ScanReport(Timestamp scannedAt, std::vector<ServerReport> servers);

    bool operator==(const ScanReport&) const = default;

private:
    ScanReport() = default;
    friend ScanReport scanReportFromJson(const Json& json);
};

// Fields in declaration order; JSONOutput fixes the order and form of the text.
Json toJson(const ServerReport& value);
Json toJson(const ScanReport& value);

// Throw DecodingError for a missing required key or a value of the wrong type;
// unknown keys are ignored and the version read is kept.
ServerReport serverReportFromJson(const Json& json);
ScanReport scanReportFromJson(const Json& json);

}  // namespace lanternfig
