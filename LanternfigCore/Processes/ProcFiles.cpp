/*
 * Turns the bytes of /proc files and link targets into numbers, names and argument lists. The
 * status and boot time readers find their line by its key, split it into words and convert one of
 * them, while the stat reader works outwards from the parentheses around the name. Text of an
 * unexpected shape gives an empty optional rather than a partial result. The views that the
 * helpers pass around point into the caller's text, which must outlive them.
 */
#include "Processes/ProcFiles.h"

#include <array>

#include "Support/PathText.h"
#include "Support/Utf8.h"

namespace lanternfig::ProcFiles {

namespace {

// The line that starts with `key`, without the key and without its newline.
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.starts_with(key)) return line.substr(key.size());
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        pos = end + 1;
    }
    return std::nullopt;
}

// The blank-separated word at or after `at`, which moves past it; empty at the end.
std::string_view nextWord(std::string_view line, std::size_t& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    return line.substr(start, at - start);
}

}  // namespace

std::optional<Stat> parseStat(std::string_view text) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    // A '(' at position 0 is refused because the pid and the blank before it are read at open - 1.
    // In "42 (a) (b) S 1", open is 3 and close is 9, which gives pid 42 and the name "a) (b".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || open == 0) {
        return std::nullopt;
    }
    Stat stat;
    auto pid = number<std::int32_t>(text.substr(0, open - 1));
    if (!pid || text[open - 1] != ' ') return std::nullopt;
    stat.pid = *pid;
    stat.name = decodeUtf8Lenient(text.substr(open + 1, close - open - 1));

    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    // f[0] is field 3 (state), so field N is f[N - 3]. Only the fields used
    // are taken, in place: every rescan parses each owner's record.
    constexpr std::size_t stateIndex = 0, parentIndex = 1, flagsIndex = 9 - 3, startIndex = 22 - 3;
    std::array<std::string_view, startIndex + 1> f;
    std::size_t at = 0;
    for (auto& field : f) {
        field = nextWord(rest, at);
        // A record that ends before field 22 is refused whole, so no caller sees a start time left
        // at its default.
        if (field.empty()) return std::nullopt;
    }
    if (f[stateIndex].size() != 1) return std::nullopt;
    auto parent = number<std::int32_t>(f[parentIndex]);
    auto flags = number<std::uint32_t>(f[flagsIndex]);
    auto start = number<std::uint64_t>(f[startIndex]);
    if (!parent || !flags || !start) return std::nullopt;
    stat.state = f[stateIndex][0];
    stat.parentPid = *parent;
    stat.flags = *flags;
    stat.startTicks = *start;
    return stat;
}

std::optional<std::uint32_t> parseStatusUid(std::string_view text) {
    auto line = lineAfter(text, "Uid:");
    if (!line) return std::nullopt;
    auto f = words(*line);  // real, effective, saved, file system
    if (f.size() < 2) return std::nullopt;
    // The key is already cut off, so word 0 is the real id and word 1 the effective one: "Uid:
    // 1000 0 0 0" gives 0.
    return number<std::uint32_t>(f[1]);
}

std::optional<std::int32_t> parseStatusTracerPid(std::string_view text) {
    auto line = lineAfter(text, "TracerPid:");
    if (!line) return std::nullopt;
    auto f = words(*line);
    if (f.size() != 1) return std::nullopt;
    return number<std::int32_t>(f[0]);
}

std::vector<std::string> parseCommandLine(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    std::vector<std::string> arguments;
    if (bytes.empty()) return arguments;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) {
            // The trailing NULs are gone, so the last argument has no separator after it and runs
            // to the end of the bytes. Empty arguments in between are kept: "a", NUL, NUL, "b"
            // gives three arguments, the middle one empty.
            arguments.push_back(decodeUtf8Lenient(bytes.substr(pos)));
            return arguments;
        }
        arguments.push_back(decodeUtf8Lenient(bytes.substr(pos, end - pos)));
        pos = end + 1;
    }
}

std::optional<std::uint64_t> parseBootTime(std::string_view text) {
    auto line = lineAfter(text, "btime ");
    if (!line) return std::nullopt;
    auto f = words(*line);
    if (f.size() != 1) return std::nullopt;
    return number<std::uint64_t>(f[0]);
}

std::uint64_t startTimeSeconds(std::uint64_t bootTime, std::uint64_t startTicks, std::uint64_t ticksPerSecond) {
    // A tick rate of zero would make the division below undefined, so the boot time alone is
    // returned.
    if (ticksPerSecond == 0) return bootTime;
    // Parts of a second are dropped: boot time 1000 and 250 ticks at 100 per second give 1002.
    return bootTime + startTicks / ticksPerSecond;
}

std::string completeName(std::string kernelName, const std::optional<std::string>& executable,
                         const std::optional<std::vector<std::string>>& commandLine) {
    constexpr std::size_t kernelNameLimit = 15;
    // A name of any other length is taken as complete and returned without looking at the
    // candidates.
    if (kernelName.size() != kernelNameLimit) return kernelName;
    std::vector<std::string> candidates;
    if (executable) candidates.push_back(lastComponent(*executable));
    if (commandLine && !commandLine->empty()) candidates.push_back(lastComponent(commandLine->front()));
    for (auto& candidate : candidates) {
        // The executable comes first in the list and wins when both candidates continue the name.
        // "lanternfig-comp" has 15 bytes, so an executable called "lanternfig-companion" replaces
        // it; a candidate equal to the name adds nothing and is passed over.
        if (candidate.size() > kernelName.size() && candidate.starts_with(kernelName)) return std::move(candidate);
    }
    return kernelName;
}

std::string stripDeletedSuffix(std::string path) {
    constexpr std::string_view suffix = " (deleted)";
    // The path must be longer than the suffix, so the result is not cut down to nothing.
    if (path.size() > suffix.size() && std::string_view(path).ends_with(suffix)) {
        path.resize(path.size() - suffix.size());
    }
    return path;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // An empty word means the end of the line, since nextWord skips runs of blanks and tabs before
    // it takes a word.
    for (auto word = nextWord(line, at); !word.empty(); word = nextWord(line, at)) out.push_back(word);
    return out;
}

std::optional<std::uint64_t> socketInode(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    // The prefix ends in '[', so a target that also ends in ']' is at least one character longer
    // and the length below cannot wrap around. "socket:[12345]" has 14 characters, less 8 and 1
    // leaves the 5 digits; "socket:[]" leaves none, and number refuses it.
    if (!target.starts_with(prefix) || !target.ends_with(']')) return std::nullopt;
    return number<std::uint64_t>(target.substr(prefix.size(), target.size() - prefix.size() - 1));
}

}  // namespace lanternfig::ProcFiles
