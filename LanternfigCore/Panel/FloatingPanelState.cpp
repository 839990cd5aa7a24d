/*
 * Converts the panel's state to JSON and back. The frame is written as two nested pairs, origin
 * then size, and each of its numbers is checked on reading. The decoding helpers report a bad
 * shape or range by throwing, which abandons the whole read, so a state is returned complete or
 * not at all.
 */
#include "Panel/FloatingPanelState.h"

#include <cmath>
#include <string>

namespace lanternfig {

namespace {

// One [a, b] pair of the frame.
std::pair<double, double> decodePair(const Json& value, std::string_view key) {
    // The size is tested before any element is read, so both indexes below exist; a third number
    // is refused too.
    if (!value.is_array() || value.size() != 2) {
        throw DecodingError(DecodingError::Kind::typeMismatch, std::string(key),
                            "expected an array of two numbers, found " + value.dump());
    }
    double pair[2];
    for (std::size_t i = 0; i < 2; ++i) {
        pair[i] = json::decodeDouble(value[i], key);
        // The finite test is needed beside the limit because NaN compares false with everything
        // and would pass. Exactly 1000000 or -1000000 is still accepted.
        if (!std::isfinite(pair[i]) || std::abs(pair[i]) > FloatingPanelState::frameLimit) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key),
                                "frame value " + value[i].dump() + " is out of range");
        }
    }
    return {pair[0], pair[1]};
}

Rect decodeFrame(const Json& value, std::string_view key) {
    if (!value.is_array() || value.size() != 2) {
        throw DecodingError(DecodingError::Kind::typeMismatch, std::string(key),
                            "expected [[x, y], [width, height]], found " + value.dump());
    }
    // Both pairs are decoded under the key given for the frame, so an error in either names that
    // key.
    auto [x, y] = decodePair(value[0], key);
    auto [width, height] = decodePair(value[1], key);
    return {x, y, width, height};
}

}  // namespace

Json toJson(const FloatingPanelState& value) {
    Json j = Json::object();
    if (value.frame) {
        const Rect& f = *value.frame;
        j["frame"] = Json::array({Json::array({f.minX(), f.minY()}), Json::array({f.width(), f.height()})});
    }
    j["isOpen"] = value.isOpen;
    j["ghostEnabled"] = value.ghostEnabled;
    j["ghostOpacity"] = value.ghostOpacity;
    j["reopenAtLaunch"] = value.reopenAtLaunch;
    return j;
}

FloatingPanelState floatingPanelStateFromJson(const Json& j) {
    json::requireObject(j, "floatingPanel");
    // An untouched instance supplies the fallbacks, so the default values are written once, in the
    // struct.
    FloatingPanelState defaults;
    FloatingPanelState state;
    // No fallback here: an absent frame is a state of its own, and toJson leaves the key out for
    // it.
    state.frame = json::decodeOptional(j, "frame", decodeFrame);
    state.isOpen = json::decodeOptional(j, "isOpen", json::decodeBool).value_or(defaults.isOpen);
    state.ghostEnabled = json::decodeOptional(j, "ghostEnabled", json::decodeBool).value_or(defaults.ghostEnabled);
    state.ghostOpacity = json::decodeOptional(j, "ghostOpacity", json::decodeDouble).value_or(defaults.ghostOpacity);
    state.reopenAtLaunch =
        json::decodeOptional(j, "reopenAtLaunch", json::decodeBool).value_or(defaults.reopenAtLaunch);
    return state;
}

}  // namespace lanternfig
