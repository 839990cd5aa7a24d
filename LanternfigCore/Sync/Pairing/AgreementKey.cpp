/*
 * Makes agreement keys, fresh or from a known scalar, through one import so both are built alike.
 */
#include "Sync/Pairing/AgreementKey.h"

namespace lanternfig {

AgreementKey AgreementKey::generate() {
    SecretBytes scalar = P256::generatePrivateKey();
    return AgreementKey(P256::importPrivateKey(scalar.view()));
}

AgreementKey AgreementKey::fromRawRepresentation(ByteView scalar) {
    return AgreementKey(P256::importPrivateKey(scalar));
}

}  // namespace lanternfig
