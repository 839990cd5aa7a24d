#include "Support/FileError.h"

#include <cstring>

namespace lanternfig {

FileError::FileError(std::string call, std::filesystem::path path, int error)
    : std::runtime_error(call + " " + path.string() + ": " + std::strerror(error)),
      call_(std::move(call)),
      path_(std::move(path)),
      error_(error) {}

}  // namespace lanternfig
