#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lanternfig {

// A call into the cryptographic library failed. The text names the call and
// the library's reason, never a key or any other secret.
class CryptoFailure : public std::runtime_error {
public:
    explicit CryptoFailure(const std::string& text) : std::runtime_error(text) {}

    // "CALL failed: REASON", the reason read from (and clearing) OpenSSL's
    // error queue of this thread.
    static CryptoFailure fromOpenSSL(std::string_view call);
};

}  // namespace lanternfig
