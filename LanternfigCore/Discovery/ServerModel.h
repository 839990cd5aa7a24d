#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"
#include "Support/Url.h"

namespace lanternfig {

enum class Scheme { http, https, tcp };
enum class Exposure { loopback, network };
// Ordered: unknown < weak < strong < known.
enum class Confidence { unknown, weak, strong, known };
enum class ServerState { discovered, active, disappeared };

inline constexpr Confidence allConfidences[] = {Confidence::unknown, Confidence::weak, Confidence::strong,
                                                Confidence::known};

std::string_view rawValue(Scheme value);
std::string_view rawValue(Exposure value);
std::string_view rawValue(Confidence value);
std::string_view rawValue(ServerState value);

// Text that is not a raw value gives nothing.
std::optional<Scheme> schemeFromRaw(std::string_view text);
std::optional<Exposure> exposureFromRaw(std::string_view text);
std::optional<Confidence> confidenceFromRaw(std::string_view text);
std::optional<ServerState> serverStateFromRaw(std::string_view text);

struct Endpoint {
    std::uint16_t port = 0;
    Scheme scheme = Scheme::tcp;
    Exposure exposure = Exposure::loopback;
    // Distinct, in first-seen order.
    std::vector<std::string> boundAddresses;

    // Network as soon as one address is neither "::1" nor in 127.0.0.0/8;
    // wildcards count as network and no address at all as loopback.
    static Exposure exposureOf(const std::vector<std::string>& addresses);

    bool operator==(const Endpoint&) const = default;
};

struct ProcessIdentity {
    std::int32_t pid = 0;
    // Whole seconds since 1970, for people: the boot time plus startTicks,
    // so it moves with the wall clock when the clock is stepped.
    std::optional<std::uint64_t> startTime;
    std::string name;
    std::optional<std::string> executablePath;
    std::optional<std::vector<std::string>> commandLine;
    bool restricted = false;
    std::optional<std::uint32_t> uid;
    std::optional<std::string> workingDirectory;
    // When the process started, in clock ticks after boot: what tells one
    // process from another with its pid, since no clock change moves it.
    // Not part of the JSON forms, which carry startTime alone.
    std::optional<std::uint64_t> startTicks;

    bool operator==(const ProcessIdentity&) const = default;
};

struct Provider {
    std::string name;
    std::optional<std::string> category;
    Confidence confidence = Confidence::unknown;
    std::optional<double> score;
    std::optional<std::string> runtime;
    std::vector<std::string> evidence;

    bool operator==(const Provider&) const = default;
};

struct Server {
    std::string id;
    Endpoint endpoint;
    ProcessIdentity process;
    std::optional<Provider> provider;
    std::optional<Url> homepage;
    std::optional<std::string> pageTitle;
    ServerState state = ServerState::discovered;
    Timestamp firstSeen;
    Timestamp lastSeen;

    // The id is always derived; changing endpoint or process later keeps it.
    Server(Endpoint endpoint, ProcessIdentity process, std::optional<Provider> provider,
           std::optional<Url> homepage, std::optional<std::string> pageTitle, ServerState state,
           Timestamp firstSeen, Timestamp lastSeen);

    // First 8 bytes of SHA-256 over "port|pid|startTicks|path-or-name", as 16
    // hex digits. The start is counted in ticks after boot, so every program
    // names a server alike whatever the wall clock did between their starts.
    static std::string makeID(std::uint16_t port, const ProcessIdentity& process);

    bool operator==(const Server&) const = default;

private:
    Server() = default;
    friend Server serverFromJson(const Json& json, DateEncoding dates);
};

Json toJson(const Endpoint& value);
Json toJson(const ProcessIdentity& value);
Json toJson(const Provider& value);
Json toJson(const Server& value, DateEncoding dates);

// Each throws DecodingError for a missing required key or a wrong type.
Endpoint endpointFromJson(const Json& json);
ProcessIdentity processIdentityFromJson(const Json& json);
Provider providerFromJson(const Json& json);
Server serverFromJson(const Json& json, DateEncoding dates);

}  // namespace lanternfig
