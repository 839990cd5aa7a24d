#pragma once

#include <chrono>

class QQmlEngine;

namespace lanternfig {

// A view the user closed gives its memory back: its window goes a while
// after it hides (and is made again when it shows), then the engine lets go
// of the components and script objects nothing uses any more and the
// allocator hands its free pages back to the system, instead of keeping
// them for a view that may not open again today.
namespace ViewMemory {

// How long a closed view keeps its window. A kept window shows again within
// a frame; one made afresh takes a tenth of a second or more with its rows,
// so a panel glanced at again and again stays, and one left closed goes.
inline constexpr std::chrono::milliseconds closedWindowLife{30000};

// After a closed view's window went: what `engine` and the heap hold for it
// goes back, once the deletions the window left queued have run.
void giveBack(QQmlEngine& engine);

}  // namespace ViewMemory
}  // namespace lanternfig
