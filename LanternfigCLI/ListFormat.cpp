#include "ListFormat.h"

#include <cstdio>

#include "Monitoring/ServerLabels.h"
#include "Support/TextJoin.h"

namespace lanternfig::cli {

namespace {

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
    if (server.pageTitle) columns.push_back("\"" + terminalSafe(*server.pageTitle) + "\"");
    return columns;
}

std::string alignColumns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], codePoints(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) text.append(widths[i] - codePoints(row[i]) + 2, ' ');
        }
        text += '\n';
    }
    return text;
}

std::string terminalSafe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            safe += escape;
        } else if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            safe += escape;
            ++i;
        } else {
            safe += static_cast<char>(c);
        }
    }
    return safe;
}

}  // namespace lanternfig::cli
