#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"

// Lanternfig's own programs, recognised by their executable: installed, in
// the build tree, or beside the program that asks (an installation in a
// folder other than the one it was built for keeps its programs together:
// the command-line tool the Companion links to lies beside the app). Their
// listeners (the phone sync port, a phone test program's tunnel ends) are
// ours, and nothing of ours probes them.
namespace lanternfig::LanternfigPrograms {

// The executables' full paths: installed ones first, then the build tree's,
// then those beside this program's own executable.
const std::vector<std::string>& executables();

// Our programs' paths in each of `folders`, in that order, each folder once;
// empty folders are left out.
std::vector<std::string> executablesIn(const std::vector<std::string>& folders);

// The folder of an executable's path ("" for a bare name).
std::string folderOf(std::string_view executable);

// Whether the process runs one of `executables` (by its path; a process
// whose executable cannot be read is not ours).
bool isOurs(const ProcessIdentity& process);
bool isOurs(const ProcessIdentity& process, const std::vector<std::string>& executables);

}  // namespace lanternfig::LanternfigPrograms
