/*
 * Finds a display name by parsing two system files and choosing among candidates. Each parser cuts
 * its text into lines, trims them and passes the value through one shared check that turns blank
 * text into nothing and bounds the rest. The choice then takes the first candidate with text, so a
 * blank or absent source simply gives way to the next.
 */
#include "Support/ComputerName.h"

#include "Support/FileReading.h"
#include "Support/OutsideText.h"

namespace lanternfig::ComputerName {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One value as a shell reads it: quoted in "" (with backslash escapes) or
// '', or bare up to a space.
std::string unquoted(std::string_view value) {
    std::string out;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const char quote = value.front();
        for (std::size_t i = 1; i < value.size() && value[i] != quote; ++i) {
            // Only double quotes know escapes: "a\"b" gives a"b, whereas in single quotes a
            // backslash is an ordinary character. A value without its closing quote is read to the
            // end.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    const auto end = value.find_first_of(" \t");
    // Without a blank, `end` is npos and substr returns the whole value.
    return std::string(value.substr(0, end));
}

std::optional<std::string> nonBlank(std::string text) {
    if (trimmed(text).empty()) return std::nullopt;
    // Trimmed again here because quotes can protect blanks at the ends, which the trimming of the
    // line did not reach.
    return OutsideText::bounded(trimmed(text), 255);
}

}  // namespace

std::optional<std::string> prettyFromMachineInfo(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        // The last assignment wins, as in a shell, even when it is blank: a later
        // PRETTY_HOSTNAME="" clears a name found earlier.
        if (line.substr(0, key.size()) == key) found = nonBlank(unquoted(line.substr(key.size())));
    }
    return found;
}

std::optional<std::string> fromHostnameFile(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // The first line that is neither blank nor a comment decides; later ones are not looked
        // at.
        return nonBlank(std::string(line));
    }
    return std::nullopt;
}

std::string choose(const std::optional<std::string>& pretty, const std::optional<std::string>& hostnamed,
                   const std::optional<std::string>& staticName) {
    for (const auto* candidate : {&pretty, &hostnamed, &staticName}) {
        // Candidates are tested for blankness again, since they may come from a caller and not
        // from the parsers above.
        if (*candidate && !trimmed(**candidate).empty()) return std::string(trimmed(**candidate));
    }
    return fallback;
}

std::optional<std::string> readPretty() {
    auto text = tryReadFile("/etc/machine-info", ReadLimit::settings);
    return text ? prettyFromMachineInfo(*text) : std::nullopt;
}

std::optional<std::string> readStatic() {
    auto text = tryReadFile("/etc/hostname", ReadLimit::settings);
    return text ? fromHostnameFile(*text) : std::nullopt;
}

}  // namespace lanternfig::ComputerName
