/*
 * Runs each operation on the table under one lock; readers get their own copies, and changes to
 * the records are announced through changed.
 */
#include "Sync/Trust/TableTrustStore.h"

namespace lanternfig {

std::vector<TrustedDevice> TableTrustStore::all() {
    std::lock_guard guard(lock_);
    return table_.all();
}

std::optional<TrustedDevice> TableTrustStore::device(std::string_view id) {
    std::lock_guard guard(lock_);
    return table_.device(id);
}

void TableTrustStore::add(const DeviceInfo& info, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.add(info, at);
    // The mutex is not recursive, so an override must use the table it is given and not call back
    // into this store.
    changed(table_);
}

void TableTrustStore::revoke(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.revoke(id, at);
    changed(table_);
}

void TableTrustStore::remove(std::string_view id) {
    std::lock_guard guard(lock_);
    table_.remove(id);
    changed(table_);
}

void TableTrustStore::touch(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.touch(id, at);
}

}  // namespace lanternfig
