/*
 * The message, such as "open /a/b: No such file or directory", is built before call and path are
 * moved into members, because the base class is initialised first.
 */
#include "Support/FileError.h"

#include <cstring>

namespace lanternfig {

FileError::FileError(std::string call, std::filesystem::path path, int error)
    : FileError(std::move(call), std::move(path), error, std::strerror(error)) {}

FileError::FileError(std::string call, std::filesystem::path path, int error, const std::string& description)
    : std::runtime_error(call + " " + path.string() + ": " + description),
      call_(std::move(call)),
      path_(std::move(path)),
      error_(error) {}

}  // namespace lanternfig
