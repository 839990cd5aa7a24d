#pragma once

#include <optional>
#include <string>

#include "Discovery/ServerModel.h"

// The texts of one list row. Containment tests ignore letter case as the
// user's locale folds it; every text is plain English.
namespace lanternfig::ServerLabels {

// The title of a server whose holder could not be seen (pid 0).
inline constexpr const char* unseenHolderTitle = "Another user's process or the system's";
// What stands for the pid of such a holder: 0 is no process of its own.
inline constexpr const char* unseenHolderPid = "pid unknown";

// The holder's pid is not known (pid 0, or anything below it from outside):
// its pid and stand-in name "pid 0" must never be shown as if they named it.
bool holderUnseen(const Server& server);

// The provider's name when known, else the process name (for pid 0, the
// words above rather than its stand-in name).
std::string title(const Server& server);
// Project, detail and "pid N" (or the words above), joined with " · "; never empty.
std::string subtitle(const Server& server);
// The subtitle in two: project and detail (possibly empty), which a narrow
// row may cut short, and " · pid N" ("pid N" without a lead), which it never cuts.
std::string subtitleLead(const Server& server);
std::string subtitleTail(const Server& server, bool afterLead);
std::optional<std::string> projectName(const Server& server);
// "inferred 87%", "inferred" or "guess"; nothing without a provider or when it is known.
std::optional<std::string> confidenceBadge(const Server& server);
// Only for servers reachable from the network.
std::optional<std::string> exposureNote(const Server& server);
// The row as read aloud.
std::string accessibilityDescription(const Server& server);
// The text the row copies.
std::string addressLine(const Server& server);

}  // namespace lanternfig::ServerLabels
