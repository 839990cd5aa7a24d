/*
 * Turns servers into terminal text. Outside text is escaped while the cells are built and the
 * widths are measured afterwards, so the padding counts an escape at the length it is printed.
 */
#include "ListFormat.h"

#include <cstdint>
#include <cstdio>

#include <unicode/utf8.h>

#include "Monitoring/ServerLabels.h"
#include "Support/OutsideText.h"
#include "Support/TextJoin.h"

namespace lanternfig::cli {

namespace {

// UTF-8 continuation bytes have 10 as their top bits, so counting the other bytes counts code
// points: "é" is two bytes, C3 A9, and counts once.
std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::vector<std::string> listColumns(const Server& server) {
    const Endpoint& endpoint = server.endpoint;
    std::string title = terminalSafe(ServerLabels::title(server));
    if (auto badge = ServerLabels::confidenceBadge(server)) title += " [" + *badge + "]";
    std::vector<std::string> columns = {
        std::to_string(endpoint.port),
        endpoint.boundAddresses.empty() ? "-" : joined(endpoint.boundAddresses, ","),
        std::string(rawValue(endpoint.exposure)),
        title,
        terminalSafe(ServerLabels::subtitle(server)),
        ServerLabels::addressLine(server),
    };
    // The cells above exist for every server, with a dash for missing addresses, so this optional
    // one must come last or it would shift the columns.
    if (server.pageTitle) columns.push_back("\"" + terminalSafe(*server.pageTitle) + "\"");
    return columns;
}

std::string alignColumns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the widths grow to the longest row and keep what was measured
        // so far.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], codePoints(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // The width is the column's maximum, so the subtraction can't go below zero. In a
            // column five wide, "80" gets 5 - 2 + 2 = 5 spaces.
            if (i + 1 < row.size()) text.append(widths[i] - codePoints(row[i]) + 2, ' ');
        }
        text += '\n';
    }
    return text;
}

std::string terminalSafe(std::string_view text) {
    const std::string bounded = OutsideText::bounded(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(bounded.data());
    const auto length = static_cast<int32_t>(bounded.size());
    std::string safe;
    safe.reserve(bounded.size());
    // The longest escape is \U with eight digits and the terminating zero, 11 bytes.
    char escape[16];
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // Moves i past the sequence, which is why the loop has no increment, and makes c negative
        // for malformed input.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {  // not UTF-8: each byte shown by its value
            for (int32_t at = start; at < i; ++at) {
                std::snprintf(escape, sizeof escape, "\\x%02x", bytes[at]);
                safe += escape;
            }
        } else if (OutsideText::isInvisibleControl(static_cast<char32_t>(c))) {
            std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : c <= 0xFFFF ? "\\u%04x" : "\\U%08x",
                          static_cast<unsigned>(c));
            safe += escape;
        } else {
            safe.append(bounded, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    // Escapes make the text longer; what is shown stays within the same bound.
    return OutsideText::bounded(safe);
}

}  // namespace lanternfig::cli
