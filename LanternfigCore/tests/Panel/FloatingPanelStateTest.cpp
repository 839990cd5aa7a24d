/*
 * Checks how the floating panel's saved state is read from and written to JSON. Absent and null
 * keys take the defaults and unknown keys are skipped, but a value of the wrong type or a corrupt
 * frame throws DecodingError instead of falling back.
 */
#include <gtest/gtest.h>

#include "Panel/FloatingPanelState.h"

namespace lanternfig {
namespace {

FloatingPanelState read(const std::string& text) { return floatingPanelStateFromJson(Json::parse(text)); }

// A frame is stored as [[x, y], [width, height]], and values of exactly one million, of either
// sign, are still accepted.
TEST(FloatingPanelState, ReadsWithDefaults) {
    struct Case {
        const char* text;
        FloatingPanelState expected;
    } cases[] = {
        {"{}", {}},
        {R"({"frame":null,"isOpen":null,"ghostEnabled":null,"ghostOpacity":null,"reopenAtLaunch":null})", {}},
        {R"({"ghostOpacity":1.5})", {std::nullopt, false, false, 1.5, true}},
        {R"({"isOpen":true,"reopenAtLaunch":false,"somethingNew":[1,2]})", {std::nullopt, true, false, 0.4, false}},
        {R"({"frame":[[-1000000,20.5],[470,1000000]],"ghostEnabled":true})",
         {Rect{-1000000, 20.5, 470, 1000000}, false, true, 0.4, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;

    // Stored as chosen, limited only when the panel fades.
    auto state = read(R"({"ghostOpacity":1.5,"ghostEnabled":true})");
    EXPECT_EQ(GhostMode::alpha(state.ghostEnabled, false, false, false, state.ghostOpacity), 0.9);
}

// Numbers don't pass for booleans, nor strings for numbers. A frame value beyond one million is
// refused, so 1000000.5 throws.
TEST(FloatingPanelState, RejectsWrongTypesAndCorruptFrames) {
    const char* cases[] = {
        "[]",
        R"({"isOpen":"yes"})",
        R"({"ghostEnabled":1})",
        R"({"ghostOpacity":"0.5"})",
        R"({"reopenAtLaunch":0})",
        R"({"frame":[1,2,3,4]})",
        R"({"frame":[[1,2]]})",
        R"({"frame":[[1,2],[3]]})",
        R"({"frame":[["1",2],[3,4]]})",
        R"({"frame":{"x":1,"y":2,"width":3,"height":4}})",
        R"({"frame":[[1000000.5,0],[400,300]]})",
        R"({"frame":[[0,0],[1e300,300]]})",
        R"({"frame":[[0,-2e6],[400,300]]})",
    };
    for (const char* text : cases) EXPECT_THROW(read(text), DecodingError) << text;
}

TEST(FloatingPanelState, WritesEveryFieldAndReadsItBack) {
    // Every field differs from its default, so one lost in writing would come back changed.
    FloatingPanelState state{Rect{10, 20.5, 470, 440}, true, true, 0.25, false};
    EXPECT_EQ(toJson(state).dump(),
              R"({"frame":[[10.0,20.5],[470.0,440.0]],"isOpen":true,"ghostEnabled":true,"ghostOpacity":0.25,)"
              R"("reopenAtLaunch":false})");
    EXPECT_EQ(floatingPanelStateFromJson(Json::parse(toJson(state).dump())), state);

    FloatingPanelState empty;
    // A missing frame is left out of the text, not written as null.
    EXPECT_EQ(toJson(empty).dump(),
              R"({"isOpen":false,"ghostEnabled":false,"ghostOpacity":0.4,"reopenAtLaunch":true})");
    EXPECT_EQ(floatingPanelStateFromJson(toJson(empty)), empty);
}

}  // namespace
}  // namespace lanternfig
