#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Sync/Trust/SecretStore.h"
#include "Sync/Crypto/SoftwareSigner.h"

// The device's long-lived signing key, kept in the keyring.
namespace lanternfig::DeviceSigningKey {

inline constexpr std::string_view defaultAccount = "device-signing-key";

struct Result {
    enum class Case { loaded, created, unavailable };
    Case kind = Case::unavailable;
    std::optional<SoftwareSigner> signer;  // loaded or created
    std::string status;                    // unavailable: the library's text
    KeyringProblem problem = KeyringProblem::refused;  // unavailable

    KeyringFailure failure() const { return {problem, status}; }
};

// Loads the key stored under `account`, or creates and stores a new one when
// there truly is none (or the stored bytes are no key). A keyring that cannot
// be asked gives unavailable and nothing is created: a device key is never
// replaced because the keyring was locked.
Result load(SecretStore& secrets, std::string_view account = defaultAccount);

// The signer of `load`, nothing when unavailable.
std::optional<SoftwareSigner> loadOrCreate(SecretStore& secrets, std::string_view account = defaultAccount);

}  // namespace lanternfig::DeviceSigningKey
