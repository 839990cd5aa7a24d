/*
 * Pins the defaults and the JSON form of the notification switches. Writing is compared as exact
 * text, so key order counts there, while reading takes the keys in another order, skips unknown
 * ones and throws DecodingError when one of the four is absent or not a boolean.
 */
#include "Monitoring/NotificationSettings.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(NotificationSettings, DefaultsRoundTripAndKeyOrder) {
    NotificationSettings defaults;
    EXPECT_EQ(defaults, (NotificationSettings{false, true, true, true}));
    EXPECT_TRUE(defaults.anyEnabled());
    EXPECT_FALSE((NotificationSettings{false, false, false, false}.anyEnabled()));
    EXPECT_EQ(toJson(defaults).dump(), R"({"newServer":false,"disappeared":true,"respawned":true,"remoteKill":true})");

    // Neighbouring values differ, so mixing up two adjacent fields would change the result.
    NotificationSettings custom{true, false, true, false};
    EXPECT_EQ(notificationSettingsFromJson(Json::parse(toJson(custom).dump())), custom);
}

TEST(NotificationSettings, ReadingNeedsAllFourKeysAndIgnoresOthers) {
    const char* failing[] = {
        R"({"newServer": true, "disappeared": true, "respawned": true})",
        R"({"disappeared": true, "respawned": true, "remoteKill": true})",
        R"({"newServer": true, "disappeared": "yes", "respawned": true, "remoteKill": true})",
        R"({"newServer": true, "disappeared": null, "respawned": true, "remoteKill": true})",
        R"([true, true, true, true])",
    };
    for (const char* text : failing) EXPECT_THROW(notificationSettingsFromJson(Json::parse(text)), DecodingError) << text;

    // newServer comes last in this text but still fills the first field.
    auto read = notificationSettingsFromJson(Json::parse(
        R"({"remoteKill": false, "respawned": false, "disappeared": true, "newServer": true, "sound": "ping"})"));
    EXPECT_EQ(read, (NotificationSettings{true, true, false, false}));
}

}  // namespace
}  // namespace lanternfig
