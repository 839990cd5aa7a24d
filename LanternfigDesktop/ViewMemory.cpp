/*
 * Posts one clean-up pass to the event loop: script garbage first, as it may hold components, then
 * unused components, then the heap pages these steps freed.
 */
#include "ViewMemory.h"

#include <malloc.h>

#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

namespace lanternfig::ViewMemory {

void giveBack(QQmlEngine& engine) {
    QTimer::singleShot(0, &engine, [engine = QPointer<QQmlEngine>(&engine)] {
        if (!engine) return;
        engine->collectGarbage();
        engine->trimComponentCache();
        ::malloc_trim(0);
    });
}

}  // namespace lanternfig::ViewMemory
