/*
 * Turns pairing phases, servers, tunnels and paired phones into plain view values and English text
 * for the Phone tab. The functions keep no state: the caller passes in the data, and the current
 * time where ages are shown, and gets new values back. Names from outside go through `shown`
 * before they are joined into a sentence. The row builders lean on the text helpers further down
 * for counts, byte sizes, dates and ages, so a change to one of those shows in several places.
 */
#include "SettingsWindow/PhoneTab.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Monitoring/AgeTexts.h"
#include "Processes/LanternfigPrograms.h"
#include "Support/OutsideText.h"

namespace lanternfig::PhoneTab {

namespace {

// A name or sentence from outside (a phone, a process, the host's name) as
// it stands inside the tab's own sentences: bounded, and set apart so it
// cannot reorder the words around it.
std::string shown(std::string_view outside) {
    if (outside.empty()) return {};
    // Bounded first and set apart second, so the cut for length cannot remove part of what sets
    // the text apart.
    return OutsideText::isolated(OutsideText::bounded(outside));
}

// Puts one space between the characters and drops the spaces already there, so they are read out
// one at a time: "12 34" becomes "1 2 3 4". It goes byte by byte, which suits codes of plain ASCII
// only.
std::string spokenCode(std::string_view code) {
    std::string spoken;
    for (char c : code) {
        if (c == ' ') continue;
        if (!spoken.empty()) spoken += ' ';
        spoken += c;
    }
    return spoken;
}

// "%lld" of a count, then the unit, with "s" unless the count is exactly 1.
std::string counted(std::int64_t count, std::string_view unit) {
    // The unit brings its own leading space: 0 and " connection" give "0 connections", 1 gives "1
    // connection".
    return std::to_string(count) + std::string(unit) + (count == 1 ? "" : "s");
}

}  // namespace

// Each phase fills only the fields it needs, and the rest keep the defaults of PairingView.
// Without a phase no pairing is under way, so the view is just the hint and the button that starts
// one.
PairingView pairing(const std::optional<PairingPhase>& phase, std::string_view deviceName) {
    PairingView view;
    if (!phase) {
        view.caption = "Open Lanternfig on your phone first, on the same local network.";
        view.buttons = {{"Add phone\u2026", Action::addPhone}};
        return view;
    }
    view.running = phase->isRunning();
    if (phase->is<PairingPhase::Waiting>()) {
        view.phase = Phase::waiting;
        view.tone = Tone::busy;
        view.text = "On your phone, open Lanternfig and choose \u201c" + shown(deviceName) + "\u201d.";
        if (phase->as<PairingPhase::Waiting>()->afterAbandonedAttempt) {
            view.caption = "Another device tried to pair and stopped.";
        }
        view.buttons = {{"Cancel", Action::cancel}};
    } else if (const auto* verify = phase->as<PairingPhase::Verify>()) {
        view.phase = Phase::verify;
        view.text = "Does " + shown(verify->peer) + " show this code?";
        // A phone's name does not identify it, so a familiar name could lead the user to confirm
        // the wrong device. The notice stands beside the code while there is still a choice.
        if (verify->namesakeOfPaired) {
            view.notice = "This is not the phone you paired as " + shown(verify->peer) +
                          ": it is a different device with the same name.";
        }
        view.code = verify->code;
        view.caption = "Only continue if the code on your phone is exactly the same.";
        view.buttons = {{"They don't match", Action::codesDiffer, true}, {"Codes match", Action::codesMatch, false, true}};
    } else if (const auto* waiting = phase->as<PairingPhase::WaitingForPeer>()) {
        view.phase = Phase::waitingForPeer;
        view.tone = Tone::busy;
        // The code stays on screen after the user has confirmed here, as it still has to be
        // compared on the phone.
        view.code = waiting->code;
        view.text = "Waiting for you to confirm the same code on your phone\u2026";
        view.buttons = {{"Cancel", Action::cancel}};
    } else if (const auto* paired = phase->as<PairingPhase::Paired>()) {
        view.phase = Phase::paired;
        view.tone = Tone::success;
        view.glyph = "check-circle";
        view.text = shown(paired->device.name) + " is paired.";
        view.buttons = {{"Done", Action::done}};
    } else if (const auto* rejected = phase->as<PairingPhase::Rejected>()) {
        view.phase = Phase::rejected;
        view.tone = Tone::warning;
        view.glyph = "alert";
        view.text = shown(rejected->message);
        // Some sentences say so already.
        if (rejected->message.find("Nothing was paired.") == std::string::npos) view.caption = "Nothing was paired.";
        view.buttons = {{"Try again", Action::tryAgain}};
    } else {
        // Whatever phase is not matched above ends up here, so a new phase needs its own branch or
        // it will read as timed out.
        view.phase = Phase::expired;
        view.tone = Tone::secondary;
        view.glyph = "hourglass";
        view.text = "Pairing timed out.";
        view.caption = "Nothing was paired.";
        view.buttons = {{"Try again", Action::tryAgain}};
    }
    // Derived once after the branches, so it matches whichever code they set and stays empty for
    // phases without one.
    view.spokenCode = spokenCode(view.code);
    return view;
}

// 90 seconds left gives "The pairing window closes in 1:30."
std::string pairingCountdown(double secondsLeft) {
    return "The pairing window closes in " + countdownText(secondsLeft) + ".";
}

Details details(const std::vector<std::string>& diagnostics, bool hasHost) {
    Details details;
    // Only the newest lines are kept: with a limit of 3 and 5 diagnostics, the first 2 are
    // skipped. The sizes are compared before subtracting because the unsigned difference would
    // wrap around for a short log.
    const std::size_t skip = diagnostics.size() > detailLines ? diagnostics.size() - detailLines : 0;
    // One line each, whatever the log took in from the network.
    for (auto line = diagnostics.begin() + static_cast<std::ptrdiff_t>(skip); line != diagnostics.end(); ++line) {
        details.lines.push_back(OutsideText::oneLine(OutsideText::bounded(*line)));
    }
    // A missing host takes precedence over an empty log, and its placeholder is set even when
    // there are older lines.
    if (!hasHost) {
        details.placeholder = notListening;
    } else if (details.lines.empty()) {
        details.placeholder = "Nothing yet.";
    }
    return details;
}

// Lists the servers this user can offer to a phone, in the order given: http or https, listening
// on loopback, and run by a visible process of `user` that is not one of our own.
std::vector<Candidate> candidates(const std::vector<Server>& servers, std::uint32_t user) {
    std::vector<Candidate> list;
    for (const Server& server : servers) {
        const bool web = server.endpoint.scheme == Scheme::http || server.endpoint.scheme == Scheme::https;
        if (!web || server.endpoint.exposure != Exposure::loopback) continue;
        // Another user's server, or one whose owner is hidden, is not this
        // user's to hand out; our own listeners lead back into our own sync.
        const ProcessIdentity& process = server.process;
        if (process.pid <= 0 || process.restricted || process.uid != user) continue;
        if (LanternfigPrograms::isOurs(process)) continue;
        // The label prefers the provider's name where one is known. The process name also goes
        // into its own field, so without a provider both show the same name.
        const std::string& name = server.provider ? server.provider->name : server.process.name;
        list.push_back({server.id, shown(name) + " on :" + std::to_string(server.endpoint.port),
                        shown(server.process.name), SharedServerKey::of(server)});
    }
    return list;
}

std::vector<TunnelRow> tunnelRows(const std::vector<TunnelSessionInfo>& tunnels,
                                  const std::vector<TrustedDevice>& phones, const std::map<Uuid, TunnelStats>& stats) {
    std::vector<TunnelRow> rows;
    for (const auto& session : tunnels) {
        // Stays in place when the session's phone is not in the list, so an open tunnel still gets
        // its row.
        std::string name = "A phone";
        for (const auto& phone : phones) {
            if (phone.info.id == session.phoneID) {
                name = shown(phone.info.name);
                break;
            }
        }
        TunnelRow row{session.id, name + " is viewing :" + std::to_string(session.port), session.expiresAt, {}};
        // A session without stats keeps an empty line instead of one full of zeros.
        if (auto found = stats.find(session.id); found != stats.end()) row.statsLine = statsLine(found->second);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Two connections with 340,000 bytes out and none in give "2 connections · 340 KB sent to the
// phone · Zero KB received".
std::string statsLine(const TunnelStats& stats) {
    return counted(stats.connections, " connection") + " \u00b7 " + byteCountText(stats.bytesFromServer) +
           " sent to the phone \u00b7 " + byteCountText(stats.bytesToServer) + " received";
}

// Units are decimal, 1 KB being 1000 bytes. The limits sit where rounding would carry into the
// next unit: 999,499 bytes give "999 KB", while 999,500 give "1.0 MB" and not "1000 KB". Zero and
// negative counts both read "Zero KB".
std::string byteCountText(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    char text[32];
    const double amount = static_cast<double>(bytes);
    if (amount < 999.5e3) {
        std::snprintf(text, sizeof text, "%.0f KB", amount / 1e3);
    } else if (amount < 999.95e6) {
        std::snprintf(text, sizeof text, "%.1f MB", amount / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", amount / 1e9);
    }
    return text;
}

// Hours appear only when there are some: 59.2 seconds round up to 60 and give "1:00", and 3725
// give "1:02:05". NaN, infinity and negative values give "0:00", and the cap of 1e9 keeps the cast
// to an integer in range.
std::string countdownText(double secondsLeft) {
    // Whole seconds, rounded up: a countdown shows 0:00 only when it is over.
    const auto total = std::isfinite(secondsLeft) && secondsLeft > 0
                           ? static_cast<std::int64_t>(std::ceil(std::min(secondsLeft, 1e9)))
                           : std::int64_t{0};
    const std::int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
    }
    return text;
}

// One row per phone, in the order given. A phone whose access was removed shows when that
// happened, and a key problem only if its id is in `keysLeft`; the health in `keys` is looked up
// just for phones that are still paired.
std::vector<PhoneRow> phoneRows(const std::vector<TrustedDevice>& phones,
                                const std::map<std::string, PairKeyHealth>& keys, Timestamp now,
                                const std::set<std::string>& keysLeft) {
    std::vector<PhoneRow> rows;
    for (const auto& phone : phones) {
        PhoneRow row{phone.info.id, shown(phone.info.name), {}, {}, phone.isActive()};
        if (phone.revokedAt) {
            row.statusLine = "Access removed " + relativeText(*phone.revokedAt, now);
            if (keysLeft.count(phone.info.id)) row.keyProblem = pairKeyLeft;
        } else {
            row.statusLine = "Paired " + dateText(phone.pairedAt);
            if (phone.lastSeen) row.statusLine += " \u00b7 last active " + relativeText(*phone.lastSeen, now);
            // A phone without an entry, or with a state other than these two, shows no key
            // problem.
            if (auto key = keys.find(phone.info.id); key != keys.end()) {
                if (key->second.state == PairKeyHealth::State::missing) row.keyProblem = KeyringText::pairKeyMissing;
                if (key->second.state == PairKeyHealth::State::unreadable) {
                    row.keyProblem = KeyringText::pairKeyUnreadable(key->second.failure.problem);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string dateText(Timestamp date) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A non-finite date counts as 0, and the clamp keeps the cast within a 64-bit time_t.
    // std::floor takes times before 1970 to the earlier second, where a plain cast would go toward
    // zero.
    const double seconds = std::isfinite(date.secondsSince1970) ? std::clamp(date.secondsSince1970, -1e12, 1e12) : 0;
    const std::time_t time = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    // localtime_r fills the caller's own struct, so other threads cannot overwrite it as they
    // could the shared one of localtime. It returns null for a time it cannot convert.
    if (!localtime_r(&time, &local)) return "an unknown date";
    // The 12-hour clock has no hour 0: 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d at %d:%02d %s", months[local.tm_mon], local.tm_mday,
                  local.tm_year + 1900, hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string relativeText(Timestamp date, Timestamp now) {
    // A date a little ahead (another device's clock) reads as now.
    const double age = now - date;
    if (!std::isfinite(age) || age < 1) return "just now";
    struct Unit {
        double seconds;
        std::string_view name;
        std::string_view last;  // said for exactly one
    };
    // Must run from largest to smallest, as the first unit that fits at least once is used. The
    // lengths are fixed and do not follow the calendar: 3 days give "3 days ago", 10 days give
    // "last week", and 26 hours give "yesterday" whatever the time of day.
    static constexpr Unit units[] = {
        {365 * 86400.0, " year", "last year"}, {30 * 86400.0, " month", "last month"},
        {7 * 86400.0, " week", "last week"},   {86400.0, " day", "yesterday"},
        {3600.0, " hour", ""},                 {60.0, " minute", ""},
        {1.0, " second", ""},
    };
    for (const Unit& unit : units) {
        const std::int64_t count = wholeAgeUnits(age / unit.seconds);
        if (count < 1) continue;
        if (count == 1 && !unit.last.empty()) return std::string(unit.last);
        return counted(count, unit.name) + " ago";
    }
    return "just now";
}

// Without a name the question still reads whole: "Remove this phone?"
std::string removalTitle(const std::optional<std::string>& name) {
    return "Remove " + (name ? shown(*name) : std::string("this phone")) + "?";
}

}  // namespace lanternfig::PhoneTab
