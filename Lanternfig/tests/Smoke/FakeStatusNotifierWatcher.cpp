/*
 * Stands in for the desktop's tray watcher: each registration call is announced at once by signal,
 * items being recorded first.
 */
#include "Smoke/FakeStatusNotifierWatcher.h"

namespace lanternfig::testing {

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
    items.append(service);
    emit StatusNotifierItemRegistered(service);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

}  // namespace lanternfig::testing
