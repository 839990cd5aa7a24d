/*
 * Reads the command line in two passes: the loop collects raw option values, then the checks after
 * it decide whether they make sense together. Either a complete result or one sentence about the
 * first problem comes back, never a half-filled result.
 */
#include "WidgetArguments.h"

#include "WidgetSizes.h"

namespace lanternfig {

std::variant<WidgetArguments, std::string> WidgetArguments::parse(const std::vector<std::string>& arguments) {
    WidgetArguments result;
    std::optional<std::string> size, out, data;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--preview") {
            result.preview = true;
            continue;
        }
        // Points at the variable that the next argument fills, so the three options share one
        // path; null means an unknown option. A repeated option keeps its last value.
        std::optional<std::string>* slot = argument == "--render" ? &size
                                           : argument == "--out"  ? &out
                                           : argument == "--data" ? &data
                                                                  : nullptr;
        if (!slot) return "unknown argument " + argument;
        if (i + 1 >= arguments.size()) return argument + " needs a value";
        *slot = arguments[++i];
    }
    if (!size) {
        // Without --render only --preview may be given.
        if (out || data) return "--out and --data go with --render";
        return result;
    }
    auto family = WidgetSizes::fromName(*size);
    if (!family) return "unknown size " + *size;
    // An empty file name counts as missing.
    if (!out || out->empty()) return "--render needs --out FILE.png";
    result.render = Render{*family, *out, data ? std::optional<std::filesystem::path>(*data) : std::nullopt};
    return result;
}

}  // namespace lanternfig
