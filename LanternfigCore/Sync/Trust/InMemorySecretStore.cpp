/*
 * Answers from one map under one mutex, unless a failure has been set, in which case that failure
 * decides the answer. A refused look-up or write also records it for the calling thread, where
 * SecretStore::store finds its reason. The items stay in the map meanwhile and can be read again
 * once the failure is cleared.
 */
#include "Sync/Trust/InMemorySecretStore.h"

namespace lanternfig {

SecretLookup InMemorySecretStore::lookup(std::string_view account) {
    std::lock_guard guard(lock_);
    if (unavailable_) {
        setLastFailure(*unavailable_);
        return SecretLookup::unavailable(*unavailable_);
    }
    auto found = items_.find(account);
    if (found == items_.end()) return SecretLookup::notFound();
    return SecretLookup::found(found->second);
}

bool InMemorySecretStore::write(ByteView bytes, std::string_view account) {
    std::lock_guard guard(lock_);
    if (unavailable_) {
        setLastFailure(*unavailable_);
        return false;
    }
    items_.insert_or_assign(std::string(account), SecretBytes(bytes));
    return true;
}

void InMemorySecretStore::remove(std::string_view account) {
    std::lock_guard guard(lock_);
    // Records no failure, unlike look-up and write: a removal has no way to report one.
    if (unavailable_) return;
    if (auto found = items_.find(account); found != items_.end()) items_.erase(found);
}

void InMemorySecretStore::setUnavailable(std::optional<std::string> status, KeyringProblem problem) {
    std::lock_guard guard(lock_);
    unavailable_.reset();
    if (status) unavailable_ = KeyringFailure{problem, std::move(*status)};
}

std::size_t InMemorySecretStore::itemCount() {
    std::lock_guard guard(lock_);
    return items_.size();
}

}  // namespace lanternfig
