#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig::cli {

// The columns of one server's line in `lanternfig list`: port, addresses,
// exposure, the row's title with its confidence badge when there is one
// ("Vite [inferred 89%]"), its second line (project, detail, pid), the address
// to open or copy (with the probed scheme), and the page title in quotation
// marks when there is one. Text that comes from the process, its folder or
// its page is made safe for a terminal.
std::vector<std::string> listColumns(const Server& server);

// Rows as lines, each column padded to its widest cell (counted in code
// points) and separated by two spaces; the last column is not padded.
std::string alignColumns(const std::vector<std::vector<std::string>>& rows);

// Text for a terminal: control characters (C0, DEL, C1) that could move the
// cursor or change the terminal's state, and invisible format characters that
// could reorder or hide what is read (bidirectional controls, zero-width
// characters), are written as visible escapes ("\x1b", "\u202e"); bytes that
// are not UTF-8 by their value. Bounded to OutsideText::byteLimit bytes, before
// and after escaping, on a grapheme cluster boundary.
std::string terminalSafe(std::string_view text);

}  // namespace lanternfig::cli
