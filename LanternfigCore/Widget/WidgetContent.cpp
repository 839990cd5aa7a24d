#include "Widget/WidgetContent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lanternfig {

namespace {

// Whole units of a non-negative amount, saturating instead of overflowing: an
// age that large only comes from a corrupt date, and must still be shown.
std::int64_t wholeUnits(double amount) {
    constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
    if (!(amount >= 0)) return 0;
    if (amount >= limit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(amount);
}

std::string timePhrase(const WidgetContent::Freshness& freshness, double age) {
    if (freshness.kind == WidgetContent::Freshness::Kind::live) {
        if (age < 10) return "updated just now";
        return "updated " + std::to_string(wholeUnits(age)) + " s ago";
    }
    if (freshness.minutes <= 89) return "updated " + std::to_string(freshness.minutes) + " min ago";
    return "updated " + std::to_string(freshness.minutes / 60) + " h ago";
}

}  // namespace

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
        content.caption = "This iPhone was removed from " + source->name;
        return content;
    }

    auto sorted = source->servers;
    std::stable_sort(sorted.begin(), sorted.end(), [](const WidgetServer& a, const WidgetServer& b) {
        return a.port != b.port ? a.port < b.port : a.id < b.id;
    });
    auto shown = std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(std::max(capacity, 0)));
    sorted.resize(shown);
    content.rows = std::move(sorted);
    content.total = static_cast<std::int64_t>(source->servers.size());
    content.hiddenCount = content.total - static_cast<std::int64_t>(shown);
    content.canStop = source->canStop;

    double age = now - source->updatedAt;
    if (!(age > 0)) age = 0;  // a date in the future reads as just now
    content.freshness = age > staleAfter ? Freshness::stale(std::max<std::int64_t>(wholeUnits(age / 60), 1))
                                         : Freshness::live();

    std::string count = content.total == 0   ? "Nothing is running"
                        : content.total == 1 ? "1 server"
                                             : std::to_string(content.total) + " servers";
    content.caption = count + " \u00B7 " + timePhrase(content.freshness, age);
    return content;
}

}  // namespace lanternfig
