#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanternfig {

// One notification to post, under its thread identifier.
struct NotificationRequest {
    enum class Kind { appeared, disappeared, respawned, remoteKill, tunnel };

    Kind kind;
    std::string threadID;
    std::string title;
    std::string body;
    // The server's port; absent for a grouped notification.
    std::optional<std::uint16_t> port;

    bool operator==(const NotificationRequest&) const = default;
};

std::string_view rawValue(NotificationRequest::Kind kind);
// Any text that is not a raw value gives nothing.
std::optional<NotificationRequest::Kind> notificationKindFromRaw(std::string_view text);

}  // namespace lanternfig
