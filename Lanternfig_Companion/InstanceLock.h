#pragma once

#include <filesystem>
#include <string>

#include "Support/UniqueFd.h"

namespace lanternfig {

// Keeps the Companion to one instance per user: an exclusive lock on a file
// in the socket's private folder, held for the life of the process. The
// kernel drops it however the process ends, so a crash never leaves a stale
// lock behind, and the file itself is never removed (removing it would let a
// third launch lock a fresh file while the second still holds the old one).
class InstanceLock {
public:
    enum class Status { acquired, heldByAnother, unavailable };

    // Makes the folder (private to the user) and tries the lock once.
    explicit InstanceLock(const std::filesystem::path& file);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Status status() const { return status_; }
    // unavailable: which call failed on which path, and why.
    const std::string& error() const { return error_; }

private:
    UniqueFd fd_;  // the lock lasts as long as it is open
    Status status_ = Status::unavailable;
    std::string error_;
};

}  // namespace lanternfig
