#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The application's own sync files (trusted devices, used commands): one
// private folder, files readable by their owner only, written whole.
namespace lanternfig::SyncFiles {

struct ReadResult {
    enum class Outcome { missing, read, unreadable };
    Outcome outcome = Outcome::missing;
    std::string text;
};

// A missing file is told apart from one that exists but cannot be read.
ReadResult read(const std::filesystem::path& path);

// Creates the folder (mode 0700) when missing, then replaces the file with a
// new one of mode 0600, renamed into place so a reader (or a crash) sees the
// old file or the new one, never a part. False when any step failed; the
// caller keeps its memory and loses only the persistence.
bool write(const std::filesystem::path& path, std::string_view bytes);

// Removes what a write cut short by a crash left behind: the temporary files
// ".<name>.XXXXXX" beside `path`. Only for a file one process owns, before it
// writes; failures are ignored.
void removeStaleTemporaries(const std::filesystem::path& path);

}  // namespace lanternfig::SyncFiles
