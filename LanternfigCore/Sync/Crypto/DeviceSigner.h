#pragma once

#include <stdexcept>
#include <string>

#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// What a signer reports. Software keys only ever fail; `cancelled` and
// `unavailable` are for signers that need a person's consent or a hardware
// key, and a phone tells `cancelled` apart from other failures.
class SignError : public std::runtime_error {
public:
    enum class Case { failed, cancelled, unavailable };

    static SignError failed(const std::string& description) { return SignError(Case::failed, description); }
    static SignError cancelled() { return SignError(Case::cancelled, ""); }
    static SignError unavailable() { return SignError(Case::unavailable, ""); }

    Case kind() const { return case_; }
    // For `failed`: the underlying error's description (never a secret).
    const std::string& description() const { return description_; }

    friend bool operator==(const SignError& a, const SignError& b) {
        return a.case_ == b.case_ && (a.case_ != Case::failed || a.description_ == b.description_);
    }

private:
    SignError(Case c, const std::string& description);
    Case case_;
    std::string description_;
};

// A device's signing key, whatever holds it. Signing may block (a keyring, a
// prompt); callers run it on their own worker or strand.
class DeviceSigner {
public:
    virtual ~DeviceSigner() = default;
    // The 65-byte uncompressed X9.63 public key.
    virtual Bytes publicKey() const = 0;
    // A 64-byte r||s ECDSA P-256 signature over SHA-256 of `data`. Throws SignError.
    virtual Bytes sign(ByteView data) const = 0;
};

}  // namespace lanternfig
