/*
 * Turns the oldest entry of the thread's OpenSSL error queue into an exception.
 */
#include "Sync/Crypto/CryptoFailure.h"

#include <openssl/err.h>

namespace lanternfig {

CryptoFailure CryptoFailure::fromOpenSSL(std::string_view call) {
    std::string text(call);
    text += " failed";
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    // Later entries are dropped, so they cannot be reported as the reason for another call's
    // failure.
    ERR_clear_error();
    return CryptoFailure(text);
}

}  // namespace lanternfig
