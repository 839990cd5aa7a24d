#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Widget/WidgetData.h"

namespace lanternfig::testing {

// A row served at http://localhost:PORT, or with `address` when given (an
// empty one gives a plain TCP row with no address to open).
inline WidgetServer widgetRow(std::uint16_t port, std::string title = "Vite", bool exposed = false,
                              std::optional<std::string> address = std::nullopt) {
    std::string text = address.value_or("http://localhost:" + std::to_string(port));
    std::optional<Url> url = text.empty() ? std::nullopt : Url::parse(text);
    std::string copy = text.empty() ? "localhost:" + std::to_string(port) : text;
    return WidgetServer("id" + std::to_string(port), port, std::move(title), "node", exposed, url, copy);
}

// Rows on ports 3000, 3001, ... `count` of them.
inline std::vector<WidgetServer> widgetRows(int count) {
    std::vector<WidgetServer> rows;
    for (int i = 0; i < count; ++i) rows.push_back(widgetRow(static_cast<std::uint16_t>(3000 + i)));
    return rows;
}

inline WidgetSource localSource(Timestamp updatedAt, std::vector<WidgetServer> rows, bool revoked = false,
                                std::string name = "Work laptop") {
    return WidgetSource{"local", std::move(name), updatedAt, true, revoked, std::move(rows)};
}

inline void writeWidgetText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace lanternfig::testing
