/*
 * Supplies the made-up list that stands in for the data file: three localhost rows in one static
 * source, which sample() copies into an entry together with the caller's time.
 */
#include "WidgetEntryValue.h"

#include "Themes/Themes.h"

namespace lanternfig {

namespace {

WidgetServer sampleRow(std::string id, std::uint16_t port, std::string title, std::string subtitle, bool exposed) {
    std::string address = "http://localhost:" + std::to_string(port);
    return WidgetServer(std::move(id), port, std::move(title), std::move(subtitle), exposed, Url::parse(address),
                        address);
}

}  // namespace

const WidgetSource& WidgetEntryValue::sampleSource() {
    static const WidgetSource source{"local",
                                     "This computer",
                                     Timestamp::now(),
                                     true,
                                     false,
                                     {sampleRow("a", 3000, "Next.js", "node", false),
                                      sampleRow("b", 5173, "Vite", "node", true),
                                      sampleRow("c", 8000, "Django", "Python", false)}};
    return source;
}

WidgetEntryValue WidgetEntryValue::sample(Timestamp now) {
    // The count of 1 matches the single sample source.
    return WidgetEntryValue{now, Themes::defaultTheme().id, sampleSource(), 1};
}

}  // namespace lanternfig
