#include "ViewMemory.h"

#include <malloc.h>

#include <QQuickWindow>
#include <QTimer>

namespace lanternfig::ViewMemory {

void releaseWhenHidden(QQuickWindow& window) {
    // Without these the scene graph and its graphics context outlive every hide.
    window.setPersistentGraphics(false);
    window.setPersistentSceneGraph(false);
    QObject::connect(&window, &QWindow::visibleChanged, &window, [&window](bool visible) {
        if (visible) return;
        window.releaseResources();
        QTimer::singleShot(trimDelayMs, &window, [&window] {
            if (!window.isVisible()) trimHeap();
        });
    });
}

void trimHeap() { ::malloc_trim(0); }

}  // namespace lanternfig::ViewMemory
