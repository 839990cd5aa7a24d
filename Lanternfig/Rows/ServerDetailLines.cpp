/*
 * Turns a server into the labelled text lines of its expanded detail. `lines` adds them in display
 * order, skips absent optional values and uses `identityText` for the provider's summary. The
 * `showCommandLine` switch governs both the command line and the working directory.
 */
#include "ServerDetailLines.h"

#include <cmath>

#include "Discovery/ServerURL.h"
#include "Support/TextJoin.h"

namespace lanternfig::ServerDetailLines {

namespace {

constexpr char detailSeparator[] = " \u00B7 ";

}  // namespace

std::string identityText(const Provider& provider) {
    std::string text(rawValue(provider.confidence));
    // A score that is not a finite fraction has no percentage to show.
    if (provider.score && std::isfinite(*provider.score)) {
        // Rounded before the cast, which alone would truncate: 0.125 becomes 12.5 and then "13%".
        text += detailSeparator + std::to_string(static_cast<long long>(std::round(*provider.score * 100))) + "%";
    }
    if (provider.category) text += detailSeparator + *provider.category;
    return text;
}

std::vector<DetailLine> lines(const Server& server, bool showCommandLine, const std::optional<Project>& project) {
    std::vector<DetailLine> result;
    result.push_back({"Address", ServerURL::copyString(server.endpoint) + "   bound " +
                                     joined(server.endpoint.boundAddresses, ", ")});
    if (server.pageTitle) result.push_back({"Page", *server.pageTitle});
    if (project) {
        const auto& folder = server.process.workingDirectory;
        // The full folder needs both the switch and a known directory; otherwise the project's
        // name stands in, so the line stays without giving the path away.
        result.push_back({"Project", showCommandLine && folder ? *folder : project->name});
    }
    if (server.process.executablePath) result.push_back({"Program", *server.process.executablePath});
    if (server.provider) {
        result.push_back({"Identity", identityText(*server.provider)});
        // The empty label is what marks a line as evidence for `isEvidence`, so no other line may
        // have one.
        for (const auto& evidence : server.provider->evidence) result.push_back({"", "\u2022 " + evidence});
    }
    if (showCommandLine && server.process.commandLine) {
        // Arguments are joined by bare spaces without quoting: an argument that contains a space
        // looks like two, so the text is for reading, not for running again.
        result.push_back({"Command", joined(*server.process.commandLine, " ")});
    }
    return result;
}

}  // namespace lanternfig::ServerDetailLines
