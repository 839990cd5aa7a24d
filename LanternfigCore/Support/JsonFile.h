#pragma once

#include <cstddef>
#include <filesystem>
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
// - every write replaces the file whole (a crash leaves the old or the new
//   file), mode 0600 in a folder of mode 0700 made when missing;
// - a write that fails is reported once, naming the call and the path, and
//   again only after a write has succeeded in between.
// Not thread-safe: each owner calls it under its own lock or from one thread.
class JsonFile {
public:
    enum class Outcome { missing, read, damaged };

    struct Loaded {
        Outcome outcome = Outcome::missing;
        std::string text;  // the file's bytes when read
    };

    explicit JsonFile(std::filesystem::path path, std::size_t limit = ReadLimit::settings);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path corruptPath() const;

    // The file's bytes. Anything but a readable file or a missing one is
    // damaged (and reported).
    Loaded read();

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
