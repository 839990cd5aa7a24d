/*
 * Turns a program's command into an autostart desktop entry and reads it back from the same path.
 * Enabling creates the folder first, then writes the whole text atomically; a query parses the
 * Exec line found on disk. Failures to write or remove become LoginItemError sentences, while a
 * failed read counts as no entry.
 */
#include "Support/LoginItem.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Support/DesktopEntry.h"
#include "Support/FileReading.h"
#include "Support/FileWriting.h"

namespace lanternfig {

namespace {

std::string sentence(const std::string& what, const std::filesystem::path& path, int error) {
    return "Could not " + what + " " + path.string() + ": " + std::strerror(error) + ".";
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path configHome, std::string id, std::string name, std::string comment)
    : configHome_(std::move(configHome)), id_(std::move(id)), name_(std::move(name)), comment_(std::move(comment)) {}

std::filesystem::path LoginItem::filePath() const { return configHome_ / "autostart" / (id_ + ".desktop"); }

std::optional<std::vector<std::string>> LoginItem::command() const {
    std::string text;
    try {
        text = readFileOrThrow(filePath(), ReadLimit::desktopEntry);
    } catch (const FileError&) {
        return std::nullopt;
    }
    auto keys = DesktopEntry::mainGroup(text);
    // A missing key compares as empty text, so an entry without either key counts as switched on.
    if (keys["Hidden"] == "true" || keys["X-GNOME-Autostart-enabled"] == "false") return std::nullopt;
    auto exec = keys.find("Exec");
    if (exec == keys.end()) return std::nullopt;
    return DesktopEntry::parseExec(exec->second);
}

bool LoginItem::isEnabled(const std::filesystem::path& executable) const {
    auto arguments = command();
    // Compares the program alone, as exact text: an entry running "/usr/bin/app --quiet" matches
    // "/usr/bin/app", but not a symbolic link that leads to it.
    return arguments && arguments->front() == executable.string();
}

std::string LoginItem::fileText(const std::vector<std::string>& command) const {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + DesktopEntry::escapeValue(name_) + "\n";
    // An empty comment leaves the key out rather than writing it without a value.
    if (!comment_.empty()) text += "Comment=" + DesktopEntry::escapeValue(comment_) + "\n";
    text += "Exec=" + DesktopEntry::execValue(command) + "\n";
    text += "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

void LoginItem::enable(const std::vector<std::string>& command) const {
    const auto folder = filePath().parent_path();
    try {
        createDirectories(folder, 0700);
    } catch (const FileError& error) {
        throw LoginItemError(sentence("create", error.path(), error.error()));
    }
    try {
        writeFileAtomically(filePath(), fileText(command), 0644);
    } catch (const FileError& error) {
        throw LoginItemError(sentence("write", filePath(), error.error()));
    }
}

void LoginItem::disable() const {
    // ENOENT means the entry is already gone, which is the state asked for, so disabling twice
    // succeeds.
    if (::unlink(filePath().c_str()) != 0 && errno != ENOENT) {
        throw LoginItemError(sentence("remove", filePath(), errno));
    }
}

}  // namespace lanternfig
