#include "Sync/Trust/SecretStore.h"

#include <mutex>

namespace lanternfig {
namespace {

std::mutex lastFailureLock;
std::string lastFailureText;

}  // namespace

std::optional<SecretBytes> SecretStore::read(std::string_view account) {
    SecretLookup result = lookup(account);
    if (result.kind != SecretLookup::Case::found) return std::nullopt;
    return std::move(result.bytes);
}

std::string SecretStore::lastFailure() {
    std::lock_guard guard(lastFailureLock);
    return lastFailureText;
}

void SecretStore::setLastFailure(std::string status) {
    std::lock_guard guard(lastFailureLock);
    lastFailureText = std::move(status);
}

}  // namespace lanternfig
