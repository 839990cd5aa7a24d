#pragma once

#include <QString>

#include <string_view>

namespace lanternfig {

// Outside text (a page title, a process name, a folder, a command line, a
// device name) as a view shows it: bounded in size and set apart as one
// bidirectional isolate with its own direction controls taken out, so an
// override in a page title cannot reverse the panel's own words around it.
QString viewText(std::string_view outside);

}  // namespace lanternfig
