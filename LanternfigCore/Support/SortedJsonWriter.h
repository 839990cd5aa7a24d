#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"

namespace lanternfig::json {

// A value that no JSON text can carry (a NaN or infinite number, a discarded
// value). Thrown by the writer; names the key under which it sits.
class EncodingError : public std::runtime_error {
public:
    EncodingError(std::string key, const std::string& reason);
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

struct WriteOptions {
    // "/" as "\/". Sync messages and the application's own files do it; the
    // scan report does not.
    bool escapeSlashes = true;
    // One member or element per line, indented by two spaces per level, with
    // ": " after each key; empty arrays and objects stay "[]" and "{}". Only
    // the scan report's readable form uses it.
    bool pretty = false;
    // DEL, the C1 controls and the invisible format characters (see
    // OutsideText::isInvisibleControl) as \u escapes, so that text read in a
    // terminal cannot drive it or reorder it; the value read back is the same.
    // Only the scan report does it.
    bool escapeInvisible = false;
};

// Compact JSON (no spaces, no line breaks, no trailing newline; see `pretty`) whose object
// keys are in ascending byte order at every depth, so equal values always give
// equal bytes. Array order is kept. Floating-point numbers are the shortest
// decimal that reads back to the same double, without ".0" when whole (dates
// in milliseconds therefore read "1700000000000" or "1700000000000.25").
// Binary values are written as padded standard Base64 strings. Text that is
// not valid UTF-8 has each bad sequence replaced by U+FFFD, so names read from
// the system can never make a whole file unwritable.
std::string writeSorted(const Json& value, WriteOptions options = {});

// The writer's own forms of a string and of a floating-point number, for a
// format that writes its few fields straight into its text (a sync envelope
// around a large body) and must give exactly the bytes writeSorted gives.

// `text` as a JSON string, quotes included, escaped as `options` say.
void appendString(std::string& out, std::string_view text, WriteOptions options = {});

// Room for the longest number writeNumber writes, 25 characters
// ("-0.0000012345678901234567", "-1.2345678901234567e-308").
inline constexpr std::size_t maxNumberLength = 32;
// `value` written at `out`, which has room for maxNumberLength characters;
// returns the end of the number. Throws EncodingError naming `key` when the
// number is not finite.
char* writeNumber(double value, char* out, std::string_view key);

}  // namespace lanternfig::json
