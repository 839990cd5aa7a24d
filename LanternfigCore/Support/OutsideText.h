#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that comes from outside (page titles, process names, command lines,
// folders), made safe to show: bounded in size, and kept from steering what
// is shown around it. Texts are UTF-8.
namespace lanternfig::OutsideText {

// The most bytes any one outside text keeps.
inline constexpr std::size_t byteLimit = 1024;

// The longest prefix of whole grapheme clusters that fits in `maxBytes`. A
// first cluster larger than that on its own (a letter under thousands of
// combining marks) is cut after its last code point that fits, so the text
// never vanishes altogether.
std::string bounded(std::string_view text, std::size_t maxBytes = byteLimit);

// Code points that must never reach a terminal or a text layout as they are:
// the C0 and C1 controls and DEL, which drive terminals, and the invisible
// format characters (general category Cf: bidirectional embeddings,
// overrides, isolates and marks, zero-width spaces and joiners, tags...),
// which reorder or hide what is read.
bool isInvisibleControl(char32_t c);

// The text as one bidirectional isolate (U+2068 ... U+2069), with its own
// embedding, override and isolate controls taken out, so that it cannot
// reorder the text around it however it is written. For views that show
// outside text inside their own sentences.
std::string isolated(std::string_view text);

// The text on one line, for a list of lines: every invisible control and
// line or paragraph separator and every byte that is not UTF-8 becomes U+FFFD, so a
// name cannot end the line early or pass for a line of its own.
std::string oneLine(std::string_view text);

}  // namespace lanternfig::OutsideText
