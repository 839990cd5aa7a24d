#include "Companion/CLIInstaller.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace lanternfig::CLIInstaller {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// An earlier link of ours points at a copy of the tool somewhere else.
bool isOurOldTarget(const std::string& target) {
    return target.find("Lanternfig") != std::string::npos || target.ends_with("/lanternfig");
}

// Makes `link` point at `binary` in one step: a fresh link beside it, renamed
// over the old one, so there is never a moment without a working command.
std::error_code replaceLink(const fs::path& binary, const fs::path& link) {
    fs::path temporary = link;
    temporary += ".new-" + std::to_string(getpid());
    std::error_code ec;
    fs::remove(temporary, ec);
    fs::create_symlink(binary, temporary, ec);
    if (ec) return ec;
    fs::rename(temporary, link, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return ec;
}

// Absolute (relative entries are taken from the working folder, as the shell
// does), "." and ".." resolved, no trailing separator.
fs::path normalised(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    fs::path normal = (ec ? path : absolute).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

fs::path defaultDirectory(const fs::path& home) { return home / ".local/bin"; }

fs::path installHome(const char* homeVariable, const std::optional<std::string>& accountHome) {
    if (homeVariable && fs::path(homeVariable).is_absolute()) return homeVariable;
    if (accountHome && fs::path(*accountHome).is_absolute()) return *accountHome;
    return "/";
}

Result install(const fs::path& binary, const fs::path& directory, std::string_view name) {
    if (!isExecutableFile(binary)) return Result::blocked("The command-line tool is missing from this app.");

    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return Result::blocked("Could not create " + directory.string() + ": " + ec.message());

    if (auto link = installedLink(binary, directory, name)) return Result::alreadyInstalled(*link);
    const fs::path link = directory / name;
    const std::string linkPath = link.string();

    fs::path target = fs::read_symlink(link, ec);
    if (!ec) {
        const std::string targetText = target.string();
        if (isOurOldTarget(targetText)) {
            if (auto failure = replaceLink(binary, link)) return Result::blocked(failure.message());
            return Result::replacedOldLink(linkPath);
        }
        return Result::blocked(linkPath + " already points to " + targetText +
                               ". Remove it first if you want to replace it.");
    }

    if (fs::exists(fs::symlink_status(link, ec))) {
        return Result::blocked(linkPath + " already exists and is not a link. Remove it first if you want to replace it.");
    }
    fs::create_symlink(binary, link, ec);
    if (ec) return Result::blocked(ec.message());
    return Result::installed(linkPath);
}

std::optional<std::string> installedLink(const fs::path& binary, const fs::path& directory, std::string_view name) {
    if (!isExecutableFile(binary)) return std::nullopt;  // a link to nothing runs nothing
    const fs::path link = directory / name;
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (!ec) {
        if (target.string() == binary.string()) return link.string();
        return std::nullopt;
    }
    // The tool itself already lies in the folder (installed with the prefix
    // ~/.local): the command works, nothing is to be done.
    if (fs::exists(fs::symlink_status(link, ec)) && fs::equivalent(link, binary, ec)) return link.string();
    return std::nullopt;
}

bool isOnPath(const fs::path& directory, std::string_view path) {
    const fs::path wanted = normalised(directory);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = std::min(path.find(':', start), path.size());
        std::string_view entry = path.substr(start, end - start);
        if (!entry.empty() && normalised(fs::path(entry)) == wanted) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace lanternfig::CLIInstaller
