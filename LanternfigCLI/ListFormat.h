#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig::cli {

// The columns of one server's line in `lanternfig list`: port, addresses,
// exposure, the row's title and second line (project, detail, pid), and the
// address to open or copy. Text that comes from the process or its folder is
// made safe for a terminal.
std::vector<std::string> listColumns(const Server& server);

// Rows as lines, each column padded to its widest cell (counted in code
// points) and separated by two spaces; the last column is not padded.
std::string alignColumns(const std::vector<std::vector<std::string>>& rows);

// Text for a terminal: control characters (C0, DEL, C1) that could move the
// cursor or change the terminal's state are written as visible escapes.
std::string terminalSafe(std::string_view text);

}  // namespace lanternfig::cli
