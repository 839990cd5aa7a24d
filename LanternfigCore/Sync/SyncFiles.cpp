/*
 * Whole-file reads and writes that report a FileError as a return value instead of throwing it.
 */
#include "Sync/SyncFiles.h"

#include <cerrno>

#include "Support/FileError.h"
#include "Support/FileReading.h"
#include "Support/FileWriting.h"

namespace lanternfig::SyncFiles {

ReadResult read(const std::filesystem::path& path) {
    try {
        return {ReadResult::Outcome::read, readFileOrThrow(path)};
    } catch (const FileError& error) {
        // Only ENOENT means missing; EACCES, for example, gives unreadable.
        if (error.error() == ENOENT) return {ReadResult::Outcome::missing, {}};
        return {ReadResult::Outcome::unreadable, {}};
    }
}

bool write(const std::filesystem::path& path, std::string_view bytes) {
    try {
        // The write needs its directory to exist first; 0700 and 0600 admit the owner alone.
        createDirectories(path.parent_path(), 0700);
        writeFileAtomically(path, bytes, 0600);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace lanternfig::SyncFiles
