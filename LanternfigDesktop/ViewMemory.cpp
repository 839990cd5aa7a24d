#include "ViewMemory.h"

#include <malloc.h>

#include <QQuickWindow>
#include <QTimer>

namespace lanternfig::ViewMemory {

void trimWhenHidden(QQuickWindow& window) {
    QObject::connect(&window, &QWindow::visibleChanged, &window, [&window](bool visible) {
        if (visible) return;
        QTimer::singleShot(trimDelayMs, &window, [&window] {
            if (!window.isVisible()) trimHeap();
        });
    });
}

void releaseWhenHidden(QQuickWindow& window) {
    // Without these the scene graph and its graphics context outlive every hide.
    window.setPersistentGraphics(false);
    window.setPersistentSceneGraph(false);
    QObject::connect(&window, &QWindow::visibleChanged, &window, [&window](bool visible) {
        if (!visible) window.releaseResources();
    });
    trimWhenHidden(window);
}

void trimHeap() { ::malloc_trim(0); }

}  // namespace lanternfig::ViewMemory
