#pragma once

#include <set>
#include <string_view>

#include "Settings/SharedServerKey.h"

namespace lanternfig::SettingsWriterChild {

// `lanternfig-app-tests --write-settings-forever FILE` rewrites the settings
// in FILE until it is killed, alternating between two large sets of shared
// servers, so a kill can land in the middle of any write.
inline constexpr std::string_view flag = "--write-settings-forever";

std::set<SharedServerKey> servers(int variant);
int run(const char* file);

}  // namespace lanternfig::SettingsWriterChild
