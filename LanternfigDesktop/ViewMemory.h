#pragma once

class QQmlEngine;

namespace lanternfig {

// A view the user closed gives its memory back: its window goes a moment
// after it hides (and is made again when it shows), then the engine lets go
// of the components and script objects nothing uses any more and the
// allocator hands its free pages back to the system, instead of keeping
// them for a view that may not open again today.
namespace ViewMemory {

// How long a closed view keeps its window: a view opened again at once
// (a second click) shows without being made again, and a close that came
// from the window's own handlers is over before the window goes.
inline constexpr int closedWindowLifeMs = 1000;

// After a closed view's window went: what `engine` and the heap hold for it
// goes back, once the deletions the window left queued have run.
void giveBack(QQmlEngine& engine);

}  // namespace ViewMemory
}  // namespace lanternfig
