#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"

namespace lanternfig {

// The body of a computer's advert: its name, and whether its pairing window is
// open (always sent, true or false). A phone's hello is an empty body instead.
struct MacAdvert {
    std::string name;
    std::optional<bool> pairing;

    bool operator==(const MacAdvert&) const = default;
};

Json toJson(const MacAdvert& advert);
// Throws DecodingError; a phone ignores an advert body that does not decode.
MacAdvert macAdvertFromJson(const Json& json);

std::string encodeMacAdvert(const MacAdvert& advert);
MacAdvert decodeMacAdvert(std::string_view text);

}  // namespace lanternfig
