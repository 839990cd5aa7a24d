#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lanternfig::CLIInstaller {

// What one install attempt did; every case carries one text.
struct Result {
    enum class Kind { installed, alreadyInstalled, replacedOldLink, blocked };
    Kind kind = Kind::blocked;
    std::string text;  // the link's path, or for blocked a sentence for the user

    static Result installed(std::string link) { return {Kind::installed, std::move(link)}; }
    static Result alreadyInstalled(std::string link) { return {Kind::alreadyInstalled, std::move(link)}; }
    static Result replacedOldLink(std::string link) { return {Kind::replacedOldLink, std::move(link)}; }
    static Result blocked(std::string message) { return {Kind::blocked, std::move(message)}; }

    bool operator==(const Result&) const = default;
};

// home/.local/bin
std::filesystem::path defaultDirectory(const std::filesystem::path& home);

// The home the command goes under: $HOME (`homeVariable`) when it is set and
// absolute, as the user's shell and README mean by ~, else the password
// database's home, else "/".
std::filesystem::path installHome(const char* homeVariable, const std::optional<std::string>& accountHome);

// Puts a symbolic link named `name` to `binary` into `directory`, never
// replacing anything that is not a link of ours. Never throws.
Result install(const std::filesystem::path& binary, const std::filesystem::path& directory, std::string_view name);

// The command's path when it is already in place, as install() would leave
// it: a link named `name` in `directory` to `binary`, or `binary` itself lying
// there under that name, while `binary` is an executable file. Nothing
// otherwise; changes nothing.
std::optional<std::string> installedLink(const std::filesystem::path& binary, const std::filesystem::path& directory,
                                         std::string_view name);

// Whether `directory` is one of the entries of a PATH-style list, comparing
// lexically normalised paths ("." and ".." resolved, empty entries skipped).
bool isOnPath(const std::filesystem::path& directory, std::string_view path);

}  // namespace lanternfig::CLIInstaller
