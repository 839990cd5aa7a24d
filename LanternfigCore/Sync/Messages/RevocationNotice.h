#pragma once

#include <string>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// Either side's signed notice that a pairing ends.
struct RevocationNotice {
    std::string from;     // the device that ends the pairing, the signer
    std::string revoked;  // the device whose pairing ends, the receiver
    Timestamp at;

    bool operator==(const RevocationNotice&) const = default;
};

Json toJson(const RevocationNotice& notice);
RevocationNotice revocationNoticeFromJson(const Json& json);

}  // namespace lanternfig
