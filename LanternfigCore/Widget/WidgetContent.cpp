/*
 * Reduces one source to what a widget draws. A missing or revoked source returns early with only a
 * name, a freshness and a caption, leaving rows and counts at their defaults. Otherwise the rows
 * are sorted and cut to capacity, and the age decides both the freshness and the end of the
 * caption.
 */
#include "Widget/WidgetContent.h"

#include <algorithm>

#include "Monitoring/AgeTexts.h"

namespace lanternfig {

int WidgetContent::capacity(Family family) {
    switch (family) {
        case Family::small: return 3;
        case Family::medium: return 4;
        case Family::large: return 10;
        case Family::extraLarge: return 20;
        case Family::accessoryRectangular: return 2;
    }
    return 0;
}

WidgetContent WidgetContent::make(const std::optional<WidgetSource>& source, int capacity, Timestamp now,
                                  double staleAfter) {
    WidgetContent content;
    if (!source) {
        content.sourceName = "Lanternfig";
        content.freshness = Freshness::noData();
        content.caption = "Nothing synced yet";
        return content;
    }
    content.sourceName = source->name;
    if (source->revoked) {
        content.freshness = Freshness::revoked();
        content.caption = "This phone was removed from " + source->name;
        return content;
    }

    auto sorted = source->servers;
    std::stable_sort(sorted.begin(), sorted.end(), [](const WidgetServer& a, const WidgetServer& b) {
        return a.port != b.port ? a.port < b.port : a.id < b.id;
    });
    // Clamped before the cast, since a negative capacity would become a huge size_t and let every
    // row through.
    auto shown = std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(std::max(capacity, 0)));
    sorted.resize(shown);
    content.rows = std::move(sorted);
    content.total = static_cast<std::int64_t>(source->servers.size());
    // With 12 servers and room for 4 this is 8; the caption still counts all 12.
    content.hiddenCount = content.total - static_cast<std::int64_t>(shown);
    content.canStop = source->canStop;

    double age = now - source->updatedAt;
    if (!(age > 0)) age = 0;  // a date in the future reads as just now
    // An age equal to staleAfter is still live. The floor of 1 matters when staleAfter is under a
    // minute.
    content.freshness = age > staleAfter ? Freshness::stale(std::max<std::int64_t>(wholeAgeUnits(age / 60), 1))
                                         : Freshness::live();

    std::string count = content.total == 0   ? "Nothing is running"
                        : content.total == 1 ? "1 server"
                                             : std::to_string(content.total) + " servers";
    const bool live = content.freshness.kind == Freshness::Kind::live;
    content.caption = count + " \u00B7 " + widgetUpdatedText(live, age, content.freshness.minutes);
    return content;
}

}  // namespace lanternfig
