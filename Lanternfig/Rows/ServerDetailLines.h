#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerModel.h"

namespace lanternfig {

// One line of an expanded row's detail: a label with its value, or (with no
// label) one piece of the identification's evidence.
struct DetailLine {
    std::string label;
    std::string value;

    bool isEvidence() const { return label.empty(); }
    bool operator==(const DetailLine&) const = default;
};

namespace ServerDetailLines {

// "known", "weak · 50% · web framework": the confidence, the score as a
// whole percentage (halves away from zero) and the category, as present.
std::string identityText(const Provider& provider);

// The lines in their order (address, page, project, program, identity with
// its evidence, command); a line whose value is missing is left out.
// `project` is the server's project, if it has one. With `showCommandLine`
// off, neither the command line nor the working directory is shown: both
// may hold secrets.
std::vector<DetailLine> lines(const Server& server, bool showCommandLine, const std::optional<Project>& project);

}  // namespace ServerDetailLines
}  // namespace lanternfig
