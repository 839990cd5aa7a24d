#pragma once

#include <string>

#include "Sync/Trust/SecretStore.h"

// GLib's error record, without its headers here.
struct _GError;

namespace lanternfig {

// Secrets in the desktop's keyring through the Secret Service (libsecret):
// items of the schema "dev.lanternfig.Lanternfig" with the attributes
// service and account, binary values. Never prompts: a locked keyring is
// unavailable and takes no writes. There is no fallback to a plain file.
class LibsecretStore final : public SecretStore {
public:
    static constexpr const char* schemaName = "dev.lanternfig.Lanternfig";
    static constexpr const char* defaultService = "dev.lanternfig.Lanternfig.sync";

    explicit LibsecretStore(std::string service = defaultService) : service_(std::move(service)) {}

    SecretLookup lookup(std::string_view account) override;
    bool write(ByteView bytes, std::string_view account) override;
    void remove(std::string_view account) override;

    // The problem a GError of the keyring names: a locked keyring, or no
    // service on the bus; `otherwise` for every other error (and none).
    static KeyringProblem problemOf(const _GError* error, KeyringProblem otherwise);

private:
    std::string service_;
};

}  // namespace lanternfig
