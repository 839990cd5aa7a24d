/*
 * Reads and writes desktop entry text, in which a command line carries two layers of escaping:
 * quoting of the arguments inside, string escapes of the value outside. Writing applies the inner
 * layer first and the outer one last, and parsing undoes them in the reverse order. The group
 * reader returns values still escaped, so a command can go straight to the parser, which unescapes
 * by itself; unescaping it beforehand would eat backslashes that belong to the quoting.
 */
#include "Support/DesktopEntry.h"

namespace lanternfig::DesktopEntry {

namespace {

bool isQuotedEscape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string escapeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Only a space at the very start is escaped, because a reader drops the blanks after
            // "=": " a b" becomes "\sa b".
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[i + 1];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // An unknown escape keeps its backslash, so "\;" passes through unchanged.
            default: out += '\\'; out += next;
        }
        ++i;
    }
    return out;
}

// Each argument is quoted, even an empty one, so that it survives as an argument. For a$b the
// inner layer gives "a\$b" and escapeValue then doubles the backslash: "a\\$b". A percent sign is
// doubled to keep it from being read as a field code.
std::string execValue(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += '"';
        for (char c : argument) {
            if (isQuotedEscape(c)) line += '\\';
            if (c == '%') line += '%';
            line += c;
        }
        line += '"';
    }
    return escapeValue(line);
}

std::optional<std::vector<std::string>> parseExec(std::string_view value) {
    const std::string text = unescapeValue(value);
    std::vector<std::string> arguments;
    std::string current;
    bool inToken = false;    // something of the current argument has been read
    bool hasContent = false; // it holds a character or a pair of quotes, not just field codes
    bool quoted = false;

    auto finish = [&] {
        // An argument made only of field codes disappears, while an empty pair of quotes stays:
        // `app %U ""` gives app and an empty argument.
        if (inToken && hasContent) arguments.push_back(current);
        current.clear();
        inToken = hasContent = false;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Tested before the quoting state, so field codes are dropped inside quotes as well. A
        // percent sign with nothing after it makes the whole value invalid.
        if (c == '%') {
            if (i + 1 == text.size()) return std::nullopt;
            char code = text[++i];
            inToken = true;
            if (code == '%') {
                current += '%';
                hasContent = true;
            }
            continue;  // a field code expands to nothing here
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // Inside quotes a backslash may only precede one of the four characters that
                // execValue escapes; outside, it may precede any character.
                if (i + 1 == text.size() || !isQuotedEscape(text[i + 1])) return std::nullopt;
                current += text[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            // A quote may open in the middle of an argument and does not split it: a"b c"d is the
            // one argument ab cd.
            quoted = inToken = hasContent = true;
        } else if (c == '\\') {
            if (i + 1 == text.size()) return std::nullopt;
            current += text[++i];
            inToken = hasContent = true;
        } else {
            current += c;
            inToken = hasContent = true;
        }
    }
    if (quoted) return std::nullopt;
    finish();
    // The first argument is the program, so a value that yields none, or an empty one, is refused.
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

std::map<std::string, std::string> mainGroup(std::string_view fileText) {
    std::map<std::string, std::string> keys;
    bool inMain = false;
    while (!fileText.empty()) {
        std::size_t end = fileText.find('\n');
        std::string_view line = fileText.substr(0, end);
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);

        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches reading off again, so keys of later groups do not
            // mix with the main ones.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, equals));
        // Keys with a bracket, such as Name[de], are translations and are left out.
        if (key.empty() || key.find('[') != std::string_view::npos) continue;
        // Only spaces around "=" are dropped; the value keeps its own ("\s" marks a leading one).
        std::string_view rest = line.substr(equals + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // emplace does not overwrite, so the first of several equal keys is kept.
        keys.emplace(std::string(key), std::string(rest));
    }
    return keys;
}

}  // namespace lanternfig::DesktopEntry
