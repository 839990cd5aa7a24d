/*
 * Guards one table of trusted devices with a mutex that is held for a single call to the table.
 */
#include "Sync/InMemoryTrustStore.h"

namespace lanternfig {

std::vector<TrustedDevice> InMemoryTrustStore::all() {
    std::lock_guard guard(lock_);
    return table_.all();
}

// Returns a copy, usable after the lock is released; another thread may change the table before
// the caller's next call.
std::optional<TrustedDevice> InMemoryTrustStore::device(std::string_view id) {
    std::lock_guard guard(lock_);
    return table_.device(id);
}

void InMemoryTrustStore::add(const DeviceInfo& info, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.add(info, at);
}

void InMemoryTrustStore::revoke(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.revoke(id, at);
}

void InMemoryTrustStore::remove(std::string_view id) {
    std::lock_guard guard(lock_);
    table_.remove(id);
}

void InMemoryTrustStore::touch(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.touch(id, at);
}

}  // namespace lanternfig
