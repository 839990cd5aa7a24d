#pragma once

#include <filesystem>
#include <optional>

#include "Support/JsonFile.h"
#include "Widget/WidgetContent.h"

namespace lanternfig {

// The widget's own settings, kept in "<config home>/lanternfig/widget.json":
// its size and where the user put it. Keys this version does not know are
// written back as they were read.
struct WidgetConfiguration {
    struct Position {
        int x = 0;
        int y = 0;
        bool operator==(const Position&) const = default;
    };

    WidgetContent::Family family = WidgetContent::Family::medium;
    // None until the user moves it; the window manager places it then.
    std::optional<Position> position;
    // The file's whole object as read, unknown keys included.
    Json stored = Json::object();

    // The file under the user's configuration folder; nothing when there is none.
    static std::optional<std::filesystem::path> defaultFile();

    // What the file holds; the defaults for anything missing, unreadable or not
    // understood, field by field. A damaged file is reported by `file` and
    // kept aside before the next save.
    static WidgetConfiguration load(JsonFile& file);
    static WidgetConfiguration load(const std::filesystem::path& file);

    // Replaces the file in one step, creating its folder. False when that
    // failed (reported by `file`).
    bool save(JsonFile& file) const;
    bool save(const std::filesystem::path& file) const;

    // Size and place; what else the file holds is not compared.
    bool operator==(const WidgetConfiguration& other) const {
        return family == other.family && position == other.position;
    }
};

}  // namespace lanternfig
