/*
 * Gets the device's signing key from the keyring, or generates and stores one. The lookup has
 * three outcomes: unavailable returns at once, found bytes that parse are used, and the rest falls
 * through to creating a key.
 */
#include "Sync/Crypto/DeviceSigningKey.h"

#include "Sync/Crypto/CryptoFailure.h"

namespace lanternfig::DeviceSigningKey {

Result load(SecretStore& secrets, std::string_view account) {
    SecretLookup found = secrets.lookup(account);
    if (found.kind == SecretLookup::Case::unavailable) {
        return {Result::Case::unavailable, std::nullopt, found.status, found.problem};
    }
    if (found.kind == SecretLookup::Case::found) {
        try {
            return {Result::Case::loaded, SoftwareSigner::fromRawRepresentation(found.bytes.view()), {}};
        } catch (const CryptoFailure&) {
            // Bytes that are no key are replaced below, as a missing key would be.
        }
    }
    try {
        SoftwareSigner created = SoftwareSigner::generate();
        // A new key is handed out only once it has been stored. If storing fails it is dropped,
        // since the device would otherwise sign with a key it could not load again.
        if (auto failure = secrets.store(created.rawRepresentation().view(), account)) {
            return {Result::Case::unavailable, std::nullopt, failure->detail, failure->problem};
        }
        return {Result::Case::created, std::move(created), {}};
    } catch (const CryptoFailure& failure) {
        // Recorded with the store as well as returned.
        SecretStore::setLastFailure({KeyringProblem::refused, failure.what()});
        return {Result::Case::unavailable, std::nullopt, failure.what(), KeyringProblem::refused};
    }
}

std::optional<SoftwareSigner> loadOrCreate(SecretStore& secrets, std::string_view account) {
    return load(secrets, account).signer;
}

}  // namespace lanternfig::DeviceSigningKey
