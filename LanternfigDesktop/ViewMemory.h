#pragma once

class QQuickWindow;

namespace lanternfig {

// A view the user closed gives its memory back: a hidden window keeps no
// graphics context, render targets, glyph caches or shader programs (they
// are made again, in a frame, when it shows), and once it is hidden the
// allocator hands its free pages back to the system instead of keeping
// them for a view that may not open again today.
namespace ViewMemory {

// How long after the window hides the free pages go back: long enough for
// the render thread to let go of what it held.
inline constexpr int trimDelayMs = 1000;

// From now on, `window` releases its resources whenever it hides.
void releaseWhenHidden(QQuickWindow& window);
// Only the heap's free pages go back when `window` hides; its graphics stay.
// For a window that must take a click at once each time it shows again (a
// window that made its graphics afresh was seen to lose the first click).
void trimWhenHidden(QQuickWindow& window);

// Hands the heap's free pages back to the system now.
void trimHeap();

}  // namespace ViewMemory
}  // namespace lanternfig
