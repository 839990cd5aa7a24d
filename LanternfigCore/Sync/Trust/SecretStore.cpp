/*
 * Derives read and store from the virtual lookup and write, and keeps the last failure per thread.
 */
#include "Sync/Trust/SecretStore.h"

namespace lanternfig {
namespace {

thread_local KeyringFailure lastFailureOfThisThread;

}  // namespace

std::optional<SecretBytes> SecretStore::read(std::string_view account) {
    SecretLookup result = lookup(account);
    if (result.kind != SecretLookup::Case::found) return std::nullopt;
    return std::move(result.bytes);
}

std::optional<KeyringFailure> SecretStore::store(ByteView bytes, std::string_view account) {
    if (write(bytes, account)) return std::nullopt;
    // Relies on write having set the failure on this same thread; otherwise an older reason would
    // come back.
    return lastFailure();
}

KeyringFailure SecretStore::lastFailure() { return lastFailureOfThisThread; }

void SecretStore::setLastFailure(KeyringFailure failure) { lastFailureOfThisThread = std::move(failure); }

}  // namespace lanternfig
