#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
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

// Where writing a file at `path` lands when `path` is a symbolic link, or a
// chain of them (a settings file kept in a dotfiles folder): the entry the
// last link names, followed link by link as the kernel does, at most
// `maxLinks` of them; `path` itself when it is no link. That entry is a
// regular file, or one that cannot be looked at (missing, in a folder that is
// gone or closed), where a write fails and says why. Nothing when the chain
// loops or runs too long, or ends at anything else (a folder, a device, a
// FIFO), or at a link that cannot be read: such a link is no file to write
// through.
std::optional<std::filesystem::path> linkedFile(const std::filesystem::path& path, int maxLinks = 40);

}  // namespace lanternfig
