#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "Support/FileError.h"

namespace lanternfig {

// Creates `path` and any missing parent with `mode` (already existing folders
// are left as they are). Throws FileError when a component cannot be made or
// is not a folder.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// Replaces `target` with `bytes` so that a reader sees the old or the new file,
// never a part: the bytes go to a fresh temporary file beside the target
// (".<name>.XXXXXX"), are flushed to disk, and the file is renamed over the
// target; the folder is then flushed too. The temporary file is removed on
// every failure. The new file gets `mode`. Throws FileError.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

}  // namespace lanternfig
