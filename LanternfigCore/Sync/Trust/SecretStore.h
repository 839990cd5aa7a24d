#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncBytes.h"
#include "Sync/Trust/KeyringFailure.h"

namespace lanternfig {

// What a look-up in the keyring found. Only a true "no such item" is
// notFound; a keyring that is locked, refused or could not be reached is
// unavailable, with the problem and a readable status naming the failing call.
struct SecretLookup {
    enum class Case { found, unavailable, notFound };

    Case kind = Case::notFound;
    SecretBytes bytes;   // found
    std::string status;  // unavailable: the library's text
    KeyringProblem problem = KeyringProblem::refused;  // unavailable

    static SecretLookup found(SecretBytes bytes) { return {Case::found, std::move(bytes), {}}; }
    static SecretLookup unavailable(KeyringFailure failure) {
        return {Case::unavailable, {}, std::move(failure.detail), failure.problem};
    }
    static SecretLookup notFound() { return {}; }

    KeyringFailure failure() const { return {problem, status}; }

    friend bool operator==(const SecretLookup& a, const SecretLookup& b) {
        return a.kind == b.kind && a.bytes == b.bytes && a.status == b.status && a.problem == b.problem;
    }
};

// Binary secrets under an account name, in the desktop's keyring or (for
// tests) in memory. Calls may block; run them off any interface thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretLookup lookup(std::string_view account) = 0;
    // Stores or replaces; false when nothing could be written, with the reason
    // in lastFailure(). A locked or unreachable keyring is never written to.
    virtual bool write(ByteView bytes, std::string_view account) = 0;
    // The same, with the reason as the answer: nothing when it was written.
    std::optional<KeyringFailure> store(ByteView bytes, std::string_view account);
    // Removes every item of the account; failures are ignored.
    virtual void remove(std::string_view account) = 0;

    // The bytes when the look-up found them; nothing otherwise (unavailable or not found).
    std::optional<SecretBytes> read(std::string_view account);

    // The last failure of a look-up or write made on the calling thread (an
    // empty detail when none): each caller reads the reason of its own call,
    // never that of a call another thread made meanwhile. Never holds a secret.
    static KeyringFailure lastFailure();
    static void setLastFailure(KeyringFailure failure);
};

}  // namespace lanternfig
