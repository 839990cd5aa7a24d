#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Sync/Trust/SecretStore.h"

namespace lanternfig {

// A keyring in memory, for tests: it can also play a locked keyring, which
// answers unavailable and takes no writes.
class InMemorySecretStore final : public SecretStore {
public:
    SecretLookup lookup(std::string_view account) override;
    bool write(ByteView bytes, std::string_view account) override;
    void remove(std::string_view account) override;

    // Nothing: reachable. A status: every call fails with it (a locked keyring
    // unless `problem` says otherwise).
    void setUnavailable(std::optional<std::string> status, KeyringProblem problem = KeyringProblem::locked);
    std::size_t itemCount();

private:
    std::mutex lock_;
    std::map<std::string, SecretBytes, std::less<>> items_;
    std::optional<KeyringFailure> unavailable_;
};

}  // namespace lanternfig
