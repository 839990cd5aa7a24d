#pragma once

#include <optional>
#include <string>

#include "Support/Timestamp.h"
#include "Widget/WidgetData.h"

namespace lanternfig {

// What the widget draws at one moment: the data file's theme and this
// computer's list, and the time freshness is measured against.
struct WidgetEntryValue {
    Timestamp date;
    std::string themeID;
    // The file's source with the id "local"; none when it has no such source.
    std::optional<WidgetSource> source;
    int sourceCount = 0;

    // Three example rows under "This computer", for --preview. Built once, on
    // first use, so its update time is the time of that first use.
    static const WidgetSource& sampleSource();
    // The sample source at `now`, in the default theme.
    static WidgetEntryValue sample(Timestamp now);

    bool operator==(const WidgetEntryValue&) const = default;
};

}  // namespace lanternfig
