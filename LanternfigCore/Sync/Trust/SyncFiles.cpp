/*
 * Reads and writes whole files, turning the FileError exceptions of the helpers into plain
 * results, and clears leftover temporary files.
 */
#include "Sync/Trust/SyncFiles.h"

#include <cerrno>

#include "Support/FileError.h"
#include "Support/FileReading.h"
#include "Support/FileWriting.h"

namespace lanternfig::SyncFiles {

ReadResult read(const std::filesystem::path& path) {
    try {
        return {ReadResult::Outcome::read, readFileOrThrow(path)};
    } catch (const FileError& error) {
        // Only ENOENT means missing. Any other error, such as denied permission, is unreadable, so
        // a caller does not mistake an existing file for a first run.
        if (error.error() == ENOENT) return {ReadResult::Outcome::missing, {}};
        return {ReadResult::Outcome::unreadable, {}};
    }
}

bool write(const std::filesystem::path& path, std::string_view bytes) {
    try {
        createDirectories(path.parent_path(), 0700);
        writeFileAtomically(path, bytes, 0600);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

void removeStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = "." + path.filename().string() + ".";
    constexpr std::size_t suffixLength = 6;  // mkostemp's XXXXXX
    std::error_code error;
    // A folder that cannot be opened gives the end iterator, so the loop does not run.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        // Length and prefix must both match: for "used-commands.json" the prefix has 20
        // characters, so only names of 26 qualify and the file itself never does.
        if (name.size() == prefix.size() + suffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

}  // namespace lanternfig::SyncFiles
