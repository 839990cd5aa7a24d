#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

class QMenu;
class QWidget;

namespace lanternfig {

// One entry of a row's context menu: an action or a divider.
struct RowMenuItem {
    enum class Action { open, copy, copyPort, hidePort, hideProcess, kill, divider };

    Action action = Action::divider;
    std::string title;
    bool destructive = false;

    bool operator==(const RowMenuItem&) const = default;
};

namespace RowMenuItems {

// The items in their order: open (only with a homepage), copy, copy the port,
// a divider, hide the port, hide the process, and, when stopping is
// offered, a divider and the destructive "Stop…".
std::vector<RowMenuItem> items(const Server& server, bool canStop);

// A native menu of those items; choosing one calls `choose` with its action.
// Titles are set as plain text: an ampersand in a process name is shown, not
// taken for a keyboard accelerator.
QMenu* menu(const Server& server, bool canStop, std::function<void(RowMenuItem::Action)> choose,
            QWidget* parent = nullptr);

}  // namespace RowMenuItems
}  // namespace lanternfig
