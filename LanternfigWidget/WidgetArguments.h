#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Widget/WidgetContent.h"

namespace lanternfig {

// The widget's command line:
//   lanternfig-widget [--preview]
//   lanternfig-widget --render SIZE --out FILE.png [--data FILE] [--preview]
struct WidgetArguments {
    struct Render {
        WidgetContent::Family family;
        std::filesystem::path out;
        // Read instead of the data file in the user's data folder.
        std::optional<std::filesystem::path> data;
    };

    bool preview = false;
    std::optional<Render> render;

    static constexpr const char* usage =
        "usage: lanternfig-widget [--preview]\n"
        "       lanternfig-widget --render small|medium|large|extra-large --out FILE.png [--data FILE] [--preview]\n";

    // The arguments after the program's name; a sentence saying what is wrong
    // when they make no sense.
    static std::variant<WidgetArguments, std::string> parse(const std::vector<std::string>& arguments);
};

}  // namespace lanternfig
