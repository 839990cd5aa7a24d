#pragma once

#include <functional>
#include <memory>

#include "Sync/SyncCoreHeaders.h"

namespace lanternfig {

// A keyring that tells `onFailure` of every failed look-up or write, with
// the library's own words, and otherwise does what `inner` does. The phone
// tab shows those words in its details, where a user can act on them.
class NotingSecretStore final : public SecretStore {
public:
    using OnFailure = std::function<void(const KeyringFailure& failure)>;

    NotingSecretStore(std::shared_ptr<SecretStore> inner, OnFailure onFailure)
        : inner_(std::move(inner)), onFailure_(std::move(onFailure)) {}

    SecretLookup lookup(std::string_view account) override {
        SecretLookup found = inner_->lookup(account);
        if (found.kind == SecretLookup::Case::unavailable) onFailure_(found.failure());
        return found;
    }
    bool write(ByteView bytes, std::string_view account) override {
        if (inner_->write(bytes, account)) return true;
        const KeyringFailure failure = lastFailure();
        onFailure_(failure);
        // The caller reads the reason on this thread, after the note was made.
        setLastFailure(failure);
        return false;
    }
    void remove(std::string_view account) override { inner_->remove(account); }

private:
    std::shared_ptr<SecretStore> inner_;
    OnFailure onFailure_;
};

}  // namespace lanternfig
