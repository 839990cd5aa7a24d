#include "Sync/SyncNotes.h"

#include <cstdio>

#include "Sync/SyncLink.h"

namespace lanternfig {

void SyncNotes::note(const std::string& line) {
    std::shared_ptr<SyncLink> link;
    {
        std::lock_guard guard(lock_);
        // A retry that meets the same failure says nothing new.
        if (line == last_) return;
        last_ = line;
        link = link_;
        if (!link) {
            lines_.push_back(line);
            if (lines_.size() > kept) lines_.erase(lines_.begin());
        }
    }
    // The network's log writes its own lines to standard error.
    if (link) return link->note(line);
    std::fprintf(stderr, "phone sync: %s\n", line.c_str());
}

void SyncNotes::attach(std::shared_ptr<SyncLink> link) {
    std::lock_guard guard(lock_);
    link_ = std::move(link);
}

std::vector<std::string> SyncNotes::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

}  // namespace lanternfig
