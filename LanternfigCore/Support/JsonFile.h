#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Support/FileReading.h"
#include "Support/JsonCoding.h"

namespace lanternfig {

// One JSON file a program keeps for itself: the application's settings, the
// widget's and the Companion's own settings, the trusted devices, the used
// commands. All of them behave alike:
// - reading goes through readFileOrThrow with the file's size limit, and the
//   text through json::parse with its nesting limit;
// - a missing file is ordinary; a file that cannot be read or understood is
//   reported once on standard error, read as nothing (its owner uses its
//   defaults), and kept aside as "<name>.corrupt" just before the next write
//   would replace it, so nothing the user may want back is lost unasked;
//   an earlier copy kept aside is never replaced: the next free name of
//   "<name>.corrupt.2" to "<name>.corrupt.<maxKeptAside>" is taken, and with
//   none free the write fails rather than lose one;
// - every write replaces the file whole (a crash leaves the old or the new
//   file), mode 0600 in a folder of mode 0700 made when missing; a file that
//   is a symbolic link (kept in a dotfiles folder) stays one: the file it
//   leads to is replaced beside itself and keeps its mode;
// - a write that fails is reported once, naming the call and the path, and
//   again only after a write has succeeded in between, which is said too.
// Not thread-safe: each owner calls it under its own lock or from one thread.
class JsonFile {
public:
    enum class Outcome { missing, read, damaged };

    struct Loaded {
        Outcome outcome = Outcome::missing;
        std::string text;    // the file's bytes when read
        std::string reason;  // why it is damaged: the failing call, the path and the error
        int error = 0;       // and that error's errno
    };

    // How many damaged copies may lie beside the file.
    static constexpr int maxKeptAside = 10;

    explicit JsonFile(std::filesystem::path path, std::size_t limit = ReadLimit::settings);

    const std::filesystem::path& path() const { return path_; }
    // The most bytes a reader takes: a larger file is refused as damaged.
    std::size_t limit() const { return limit_; }
    // The first name a damaged copy is kept under.
    std::filesystem::path corruptPath() const;
    // The name the next copy kept aside would take; nothing when all are
    // taken (or the folder cannot be looked into).
    std::optional<std::filesystem::path> nextAsidePath() const;

    // The file's bytes. Anything but a readable file or a missing one is
    // damaged (and reported).
    Loaded read();
    // The same without reporting or remembering anything: for an owner that
    // tells the user in its own words.
    Loaded readQuietly() const;

    // The file as a JSON object: an empty object when it is missing, and when
    // it is damaged, not JSON, nested too deeply or not an object (all
    // reported as damaged). Keys the caller does not know come along.
    Json readObject();

    // For owners that decode the text themselves: the bytes they were given
    // did not decode as their format. Reported once; kept aside before the
    // next write.
    void markDamaged(const std::string& reason);

    // The same, for an owner that has reported the damage its own way.
    void keepAsideBeforeNextWrite() { damaged_ = true; }
    // What is in the file now needs no keeping: it was read well, or it is
    // already kept aside.
    void forgetDamage() { damaged_ = false; }

    // Keeps `bytes` (a text that was refused) under the next free aside name
    // at once, or keeps the file itself there by a hard link (a file that
    // could not be read: too large, a link, a FIFO; through a link, the file
    // it leads to); a later edit or write that replaces the file leaves it
    // kept. The name used, or nothing when
    // nothing could be kept (no free name, a full disk, a folder).
    std::optional<std::filesystem::path> keepCopy(std::string_view bytes) const;
    std::optional<std::filesystem::path> keepLink() const;

    // Replaces the file with `bytes`. False when it failed (reported).
    bool write(std::string_view bytes);

    // `object` written compact, one line.
    bool writeObject(const Json& object);

    // Removes what a write cut short by a crash left behind: the temporary
    // files ".<name>.XXXXXX" beside the file. Only for a file one process
    // owns, before it writes; failures are ignored.
    void removeStaleTemporaries() const;

    // Whether the file is damaged and will be kept aside before the next write.
    bool damaged() const { return damaged_; }

private:
    void report(const std::string& line);

    std::filesystem::path path_;
    std::size_t limit_;
    bool damaged_ = false;
    bool damageReported_ = false;
    bool writeFailureReported_ = false;
};

}  // namespace lanternfig
