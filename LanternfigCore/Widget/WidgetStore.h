#pragma once

#include <filesystem>
#include <optional>

#include "Widget/WidgetData.h"

namespace lanternfig {

// Locates, reads and writes the widget data file. Holds nothing but the
// path: every call touches the file afresh, so it may be used from any thread
// and in any process (the application writes, the widget reads).
struct WidgetStore {
    static constexpr const char* fileName = "widget-data.json";

    std::filesystem::path url;

    explicit WidgetStore(std::filesystem::path url) : url(std::move(url)) {}

    // The store in the application's data folder (XdgDirectories), or nothing
    // when no folder can be determined.
    static std::optional<WidgetStore> appGroup();

    // The decoded file, or WidgetData::empty() when it is missing, unreadable
    // or fails to decode in any field. Never a partial result.
    WidgetData read() const;

    // True only when the file was written. Data equal to what the file holds
    // (or, with no readable file, equal to the empty data) is not written and
    // the file, modification time included, stays as it was. The folder is
    // created (mode 0700) when missing; the file is replaced atomically, so a
    // reader never sees a partial file, and a failed write leaves the previous
    // file as it was.
    bool write(const WidgetData& data) const;

    bool operator==(const WidgetStore&) const = default;
};

}  // namespace lanternfig
