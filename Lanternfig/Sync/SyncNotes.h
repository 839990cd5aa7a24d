#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lanternfig {

class SyncLink;

// The controller's own lines for the Phone tab's details (what the keyring
// said, why sync does not listen): kept here until the network's log
// exists, then written into it, so that they stand in time order among its
// lines. Each line also goes to standard error; a line that repeats the one
// before is dropped. Any thread may note.
class SyncNotes {
public:
    static constexpr std::size_t kept = 14;

    void note(const std::string& line);
    // From now on lines go to `link`'s log; those kept stay here, before them.
    void attach(std::shared_ptr<SyncLink> link);
    // The lines kept here, oldest first.
    std::vector<std::string> lines() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::string last_;
    std::shared_ptr<SyncLink> link_;
};

}  // namespace lanternfig
