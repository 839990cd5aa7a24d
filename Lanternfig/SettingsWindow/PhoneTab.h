#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"
#include "Support/Uuid.h"
// Through here: the tunnel records come with asio's headers.
#include "Sync/SyncCoreHeaders.h"

namespace lanternfig {

// What the Phone tab shows, as plain values: the pairing section for each
// phase, the connection details, the servers that may be shared, the open
// tunnels and the paired phones, with every sentence the tab says. Names and
// sentences from outside (phones, processes, the host's report) stand in
// them bounded and set apart as bidirectional isolates; log lines stay on
// one line each.
namespace PhoneTab {

// ---- pairing ----

enum class Phase { none, waiting, verify, waitingForPeer, paired, rejected, expired };
// How the section's main line is drawn.
enum class Tone { plain, busy, success, warning, secondary };
enum class Action { addPhone, cancel, codesDiffer, codesMatch, done, tryAgain };

struct Button {
    std::string label;
    Action action;
    bool destructive = false;
    bool isDefault = false;  // Return presses it
    bool operator==(const Button&) const = default;
};

struct PairingView {
    Phase phase = Phase::none;
    std::string text;       // the main line (a headline above the code in verify)
    std::string notice;     // a warning about the device shown, in the warning colour
    std::string caption;    // the secondary line below it
    std::string code;       // shown large in verify and waitingForPeer
    std::string spokenCode; // the code's characters one by one, for screen readers
    Tone tone = Tone::plain;
    std::string glyph;      // a name of the style's symbol font, or empty
    std::vector<Button> buttons;
    bool running = false;   // the pairing window's countdown is shown
    bool operator==(const PairingView&) const = default;
};

PairingView pairing(const std::optional<PairingPhase>& phase, std::string_view deviceName);
// "The pairing window closes in 1:45.": the whole seconds left, never below 0.
std::string pairingCountdown(double secondsLeft);

// ---- status and connection ----

inline constexpr std::string_view introduction =
    "See the servers running on this computer from your phone, and stop them from there. Everything is encrypted "
    "between your devices; nothing goes through a Lanternfig server.";
// Launched with remote access off while a phone is paired: "Add phone…" starts sync (and turns it on).
inline constexpr std::string_view remoteAccessOff =
    "Remote access is off, so your paired phone can't reach this computer. Press \u201cAdd phone\u2026\u201d to "
    "turn it on again.";
inline constexpr std::string_view networkDenied =
    "The system blocked Lanternfig's local network access. Allow incoming connections to Lanternfig in the "
    "firewall settings.";

struct Details {
    std::vector<std::string> lines;  // the last 14, oldest first
    std::string placeholder;         // shown above them (not listening), or alone (nothing yet)
    bool operator==(const Details&) const = default;
};
inline constexpr std::size_t detailLines = 14;
inline constexpr std::string_view notListening = "Not listening: sync starts when you add a phone.";
Details details(const std::vector<std::string>& diagnostics, bool hasHost);

// ---- sharing ----

inline constexpr std::string_view sharingExplanation =
    "Servers that only listen on this computer (localhost) can't normally be opened from another device. Turn one "
    "on and your phone can open it through an encrypted tunnel, for 30 minutes at a time. Everything stays off "
    "until you turn it on.";
inline constexpr std::string_view noCandidates = "No web servers are running that only listen on this computer.";

struct Candidate {
    std::string serverID;
    std::string title;        // "Vite on :5173"
    std::string processName;  // the caption below it
    SharedServerKey key;
    bool operator==(const Candidate&) const = default;
};
// The web servers (http, https) that listen on loopback only, in list order,
// of processes Lanternfig can see that run as `user` and are none of
// Lanternfig's own programs.
std::vector<Candidate> candidates(const std::vector<Server>& servers, std::uint32_t user);

struct TunnelRow {
    Uuid id;
    std::string title;      // "Bea's phone is viewing :5173"
    Timestamp expiresAt;
    std::string statsLine;  // empty while the session has no counters
    bool operator==(const TunnelRow&) const = default;
};
std::vector<TunnelRow> tunnelRows(const std::vector<TunnelSessionInfo>& tunnels,
                                  const std::vector<TrustedDevice>& phones, const std::map<Uuid, TunnelStats>& stats);
std::string statsLine(const TunnelStats& stats);
// The byte amounts of the statistics: "Zero KB", "1 byte", "512 bytes",
// "12 KB", "1.5 MB", "2.25 GB" (decimal units).
std::string byteCountText(std::int64_t bytes);
// A live countdown: "29:59", "1:00:00"; "0:00" once passed.
std::string countdownText(double secondsLeft);

// ---- paired phones ----

struct PhoneRow {
    std::string deviceID;
    std::string name;
    std::string statusLine;
    std::string keyProblem;  // why its pair key cannot be read now, or is still kept; in the warning colour
    bool active = true;
    bool operator==(const PhoneRow&) const = default;
};
// `keys`: what the keyring says of each active phone's pair key (one not
// named there is taken as readable); `keysLeft`: the removed phones whose
// pair keys the keyring kept.
std::vector<PhoneRow> phoneRows(const std::vector<TrustedDevice>& phones,
                                const std::map<std::string, PairKeyHealth>& keys, Timestamp now,
                                const std::set<std::string>& keysLeft = {});
inline constexpr std::string_view pairKeyLeft =
    "Its pairing key is still in the keyring, which couldn't be opened to delete it. Lanternfig deletes it once "
    "the keyring opens.";
// "Dec 16, 2026 at 9:05 PM" in this computer's time zone.
std::string dateText(Timestamp date);
// "just now", "5 minutes ago", "yesterday", "3 weeks ago", "last year".
std::string relativeText(Timestamp date, Timestamp now);

// The removal question for the phone named `name` (empty: none chosen).
std::string removalTitle(const std::optional<std::string>& name);
inline constexpr std::string_view removalMessage =
    "It will no longer see this computer's servers or be able to stop them. You can pair it again later.";

}  // namespace PhoneTab
}  // namespace lanternfig
