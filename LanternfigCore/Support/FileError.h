#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lanternfig {

// A failed file-system call: which call, on which path, with its errno. A
// refusal that is ours rather than the system's (a file that is not a regular
// file, or too large) carries its own description in place of strerror's.
class FileError : public std::runtime_error {
public:
    FileError(std::string call, std::filesystem::path path, int error);
    FileError(std::string call, std::filesystem::path path, int error, const std::string& description);

    const std::string& call() const { return call_; }
    const std::filesystem::path& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string call_;
    std::filesystem::path path_;
    int error_;
};

}  // namespace lanternfig
