#pragma once

#include <filesystem>
#include <optional>

#include "Widget/WidgetContent.h"

namespace lanternfig {

// The widget's own settings, kept in "<config home>/lanternfig/widget.json":
// its size and where the user put it.
struct WidgetConfiguration {
    struct Position {
        int x = 0;
        int y = 0;
        bool operator==(const Position&) const = default;
    };

    WidgetContent::Family family = WidgetContent::Family::medium;
    // None until the user moves it; the window manager places it then.
    std::optional<Position> position;

    // The file under the user's configuration folder; nothing when there is none.
    static std::optional<std::filesystem::path> defaultFile();

    // What the file holds; the defaults for anything missing, unreadable or not
    // understood, field by field.
    static WidgetConfiguration load(const std::filesystem::path& file);

    // Replaces the file in one step, creating its folder. Throws FileError.
    void save(const std::filesystem::path& file) const;

    bool operator==(const WidgetConfiguration&) const = default;
};

}  // namespace lanternfig
