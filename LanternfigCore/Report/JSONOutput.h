#pragma once

#include <string>
#include <vector>

#include "Report/ScanReport.h"
#include "Support/JsonCoding.h"
#include "Support/SortedJsonWriter.h"

// How the scan report is written: the one place that fixes its text. Keys in
// ascending order at every depth, "/" never escaped, dates as ISO 8601 UTC
// whole seconds, compact or indented.
namespace lanternfig::JSONOutput {

class Encoder {
public:
    explicit Encoder(bool pretty) : pretty_(pretty) {}

    bool pretty() const { return pretty_; }

    // Throws json::EncodingError for a value JSON cannot carry (a number that
    // is not finite, a date outside years 0 to 9999). Text that is not UTF-8
    // has each bad sequence replaced by U+FFFD: names and command lines come
    // from the system as bytes, and one odd byte must not cost the whole report.
    std::string encode(const Json& value) const;
    std::string encode(const ScanReport& value) const;
    std::string encode(const std::vector<ServerReport>& rows) const;
    std::string encode(const ServerReport& row) const;

private:
    bool pretty_;
};

Encoder encoder(bool pretty);

// The text of a report value; "{}" when it cannot be written.
std::string string(const ScanReport& value, bool pretty);
std::string string(const std::vector<ServerReport>& rows, bool pretty);
std::string string(const ServerReport& row, bool pretty);

}  // namespace lanternfig::JSONOutput
