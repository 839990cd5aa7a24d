#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"

// Lanternfig's own programs, recognised by their executable: installed, or
// in the build tree. Their listeners (the phone sync port, a phone test
// program's tunnel ends) are ours, and nothing of ours probes them.
namespace lanternfig::LanternfigPrograms {

// The executables' full paths, installed ones first.
const std::vector<std::string>& executables();

// Whether the process runs one of `executables` (by its path; a process
// whose executable cannot be read is not ours).
bool isOurs(const ProcessIdentity& process);
bool isOurs(const ProcessIdentity& process, const std::vector<std::string>& executables);

}  // namespace lanternfig::LanternfigPrograms
