#include "Sync/Crypto/DeviceSigningKey.h"

#include "Sync/Crypto/CryptoFailure.h"

namespace lanternfig::DeviceSigningKey {

Result load(SecretStore& secrets, std::string_view account) {
    SecretLookup found = secrets.lookup(account);
    if (found.kind == SecretLookup::Case::unavailable) return {Result::Case::unavailable, std::nullopt, found.status};
    if (found.kind == SecretLookup::Case::found) {
        try {
            return {Result::Case::loaded, SoftwareSigner::fromRawRepresentation(found.bytes.view()), {}};
        } catch (const CryptoFailure&) {
            // Bytes that are no key are replaced below, as a missing key would be.
        }
    }
    try {
        SoftwareSigner created = SoftwareSigner::generate();
        if (!secrets.write(created.rawRepresentation().view(), account)) {
            return {Result::Case::unavailable, std::nullopt, SecretStore::lastFailure()};
        }
        return {Result::Case::created, std::move(created), {}};
    } catch (const CryptoFailure& failure) {
        SecretStore::setLastFailure(failure.what());
        return {Result::Case::unavailable, std::nullopt, failure.what()};
    }
}

std::optional<SoftwareSigner> loadOrCreate(SecretStore& secrets, std::string_view account) {
    return load(secrets, account).signer;
}

}  // namespace lanternfig::DeviceSigningKey
