/*
 * Turns server records into JSON and back, and derives the two values that are computed from other
 * data: an endpoint's exposure and a server's id. The enum tables serve both directions, so a text
 * written by toJson is one the matching parser knows. Writers leave out an empty optional and
 * readers accept the missing key. The functions for a server call those for its endpoint, process
 * and provider, and they alone handle dates, so both sides must be given the same DateEncoding.
 */
#include "Discovery/ServerModel.h"

#include <charconv>
#include <iterator>
#include <limits>

#include "Support/RawValueTable.h"
#include "Support/Sha256.h"

namespace lanternfig {

namespace {

// The texts are the JSON form, so renaming one leaves earlier records with a word that no longer
// parses. Scheme texts also begin the links built in ServerURL::url. A new enumerator needs a row
// here and a higher count in the type.
constexpr RawValueTable<Scheme, 3> schemes{{{{Scheme::http, "http"}, {Scheme::https, "https"}, {Scheme::tcp, "tcp"}}}};
constexpr RawValueTable<Exposure, 2> exposures{{{{Exposure::loopback, "loopback"}, {Exposure::network, "network"}}}};
constexpr RawValueTable<Confidence, 4> confidences{{{{Confidence::unknown, "unknown"},
                                                     {Confidence::weak, "weak"},
                                                     {Confidence::strong, "strong"},
                                                     {Confidence::known, "known"}}}};
constexpr RawValueTable<ServerState, 3> states{{{{ServerState::discovered, "discovered"},
                                                 {ServerState::active, "active"},
                                                 {ServerState::disappeared, "disappeared"}}}};

}  // namespace

std::string_view rawValue(Scheme value) { return schemes.raw(value); }
std::string_view rawValue(Exposure value) { return exposures.raw(value); }
std::string_view rawValue(Confidence value) { return confidences.raw(value); }
std::string_view rawValue(ServerState value) { return states.raw(value); }

// The parsers have a name each because they differ in their return type alone and so cannot be
// overloaded as rawValue is. They also serve as the parser argument of json::decodeEnum.
std::optional<Scheme> schemeFromRaw(std::string_view text) { return schemes.parse(text); }
std::optional<Exposure> exposureFromRaw(std::string_view text) { return exposures.parse(text); }
std::optional<Confidence> confidenceFromRaw(std::string_view text) { return confidences.parse(text); }
std::optional<ServerState> serverStateFromRaw(std::string_view text) { return states.parse(text); }

Exposure Endpoint::exposureOf(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        if (address != "::1" && !address.starts_with("127.")) return Exposure::network;
    }
    return Exposure::loopback;
}

// The id is declared first in Server and so is initialised first, while both parameters are still
// whole. Were it declared after endpoint or process, makeID would read strings that had already
// been moved away.
Server::Server(Endpoint endpoint, ProcessIdentity process, std::optional<Provider> provider,
               std::optional<Url> homepage, std::optional<std::string> pageTitle, ServerState state,
               Timestamp firstSeen, Timestamp lastSeen)
    : id(makeID(endpoint.port, process)),
      endpoint(std::move(endpoint)),
      process(std::move(process)),
      provider(std::move(provider)),
      homepage(std::move(homepage)),
      pageTitle(std::move(pageTitle)),
      state(state),
      firstSeen(firstSeen),
      lastSeen(lastSeen) {}

std::string Server::makeID(std::uint16_t port, const ProcessIdentity& process) {
    // Written with to_chars into one buffer: a scan makes an id for every
    // server, and the numbers' separate strings cost more than the hash.
    char head[3 * std::numeric_limits<std::uint64_t>::digits10 + 8];
    char* end = head;
    // Neither the result of to_chars nor the room for the bar is checked, because the buffer is
    // large enough: 3 * 19 + 8 = 65 characters, against at most 5 for the port, 11 for a pid with
    // its sign, 20 for the ticks and 3 bars, 39 in all. Another number field has to be added to
    // that sum.
    const auto field = [&end, &head](auto number) {
        end = std::to_chars(end, std::end(head), number).ptr;
        *end++ = '|';
    };
    field(port);
    field(process.pid);
    // An unknown start counts as 0, so port 3000, pid 42 and the name node without a path give
    // "3000|42|0|node".
    field(process.startTicks.value_or(0));
    // The free text comes last: a bar inside a path cannot be taken for one between the numbers.
    // Both branches are stored strings, so the reference copies nothing.
    const std::string& tail = process.executablePath ? *process.executablePath : process.name;
    std::string text;
    text.reserve(static_cast<std::size_t>(end - head) + tail.size());
    text.append(head, end);
    text += tail;
    auto digest = sha256(text);
    return hexLower(digest.data(), 8);
}

Json toJson(const Endpoint& value) {
    Json j = Json::object();
    j["port"] = value.port;
    j["scheme"] = rawValue(value.scheme);
    j["exposure"] = rawValue(value.exposure);
    j["boundAddresses"] = value.boundAddresses;
    return j;
}

Json toJson(const ProcessIdentity& value) {
    Json j = Json::object();
    j["pid"] = value.pid;
    if (value.startTime) j["startTime"] = *value.startTime;
    j["name"] = value.name;
    if (value.executablePath) j["executablePath"] = *value.executablePath;
    if (value.commandLine) j["commandLine"] = *value.commandLine;
    j["restricted"] = value.restricted;
    if (value.uid) j["uid"] = *value.uid;
    if (value.workingDirectory) j["workingDirectory"] = *value.workingDirectory;
    return j;
}

Json toJson(const Provider& value) {
    Json j = Json::object();
    j["name"] = value.name;
    if (value.category) j["category"] = *value.category;
    j["confidence"] = rawValue(value.confidence);
    if (value.score) j["score"] = *value.score;
    if (value.runtime) j["runtime"] = *value.runtime;
    j["evidence"] = value.evidence;
    return j;
}

Json toJson(const Server& value, DateEncoding dates) {
    Json j = Json::object();
    j["id"] = value.id;
    j["endpoint"] = toJson(value.endpoint);
    j["process"] = toJson(value.process);
    if (value.provider) j["provider"] = toJson(*value.provider);
    if (value.homepage) j["homepage"] = value.homepage->text();
    if (value.pageTitle) j["pageTitle"] = *value.pageTitle;
    j["state"] = rawValue(value.state);
    j["firstSeen"] = json::encodeDate(value.firstSeen, dates);
    j["lastSeen"] = json::encodeDate(value.lastSeen, dates);
    return j;
}

// Every key is required. The exposure is taken as stored and not worked out again from the
// addresses.
Endpoint endpointFromJson(const Json& j) {
    Endpoint e;
    e.port = json::decodeInteger<std::uint16_t>(json::field(j, "port"), "port");
    e.scheme = json::decodeEnum(json::field(j, "scheme"), "scheme", schemeFromRaw);
    e.exposure = json::decodeEnum(json::field(j, "exposure"), "exposure", exposureFromRaw);
    e.boundAddresses = json::decodeStringArray(json::field(j, "boundAddresses"), "boundAddresses");
    return e;
}

// The result has no startTicks, so it compares unequal to the original process if that one had
// them.
ProcessIdentity processIdentityFromJson(const Json& j) {
    ProcessIdentity p;
    p.pid = json::decodeInteger<std::int32_t>(json::field(j, "pid"), "pid");
    p.startTime = json::decodeOptional(j, "startTime", json::decodeInteger<std::uint64_t>);
    p.name = json::decodeString(json::field(j, "name"), "name");
    p.executablePath = json::decodeOptional(j, "executablePath", json::decodeString);
    p.commandLine = json::decodeOptional(j, "commandLine", json::decodeStringArray);
    // The writer puts this key in every record, yet the reader takes a missing one as false.
    p.restricted = json::decodeOptional(j, "restricted", json::decodeBool).value_or(false);
    p.uid = json::decodeOptional(j, "uid", json::decodeInteger<std::uint32_t>);
    p.workingDirectory = json::decodeOptional(j, "workingDirectory", json::decodeString);
    return p;
}

Provider providerFromJson(const Json& j) {
    Provider p;
    p.name = json::decodeString(json::field(j, "name"), "name");
    p.category = json::decodeOptional(j, "category", json::decodeString);
    p.confidence = json::decodeEnum(json::field(j, "confidence"), "confidence", confidenceFromRaw);
    p.score = json::decodeOptional(j, "score", json::decodeDouble);
    p.runtime = json::decodeOptional(j, "runtime", json::decodeString);
    // A missing list becomes an empty one, while name and confidence are required.
    p.evidence =
        json::decodeOptional(j, "evidence", json::decodeStringArray).value_or(std::vector<std::string>{});
    return p;
}

// Starts from the private default constructor, to which this function has access as a friend,
// because the public one would derive a new id.
Server serverFromJson(const Json& j, DateEncoding dates) {
    Server s;
    // Kept as written: the JSON lacks startTicks, so makeID would hash 0 in their place and give a
    // different id for a server that had them.
    s.id = json::decodeString(json::field(j, "id"), "id");
    s.endpoint = endpointFromJson(json::field(j, "endpoint"));
    s.process = processIdentityFromJson(json::field(j, "process"));
    if (const Json* provider = json::optionalField(j, "provider")) s.provider = providerFromJson(*provider);
    s.homepage = json::decodeOptional(j, "homepage", json::decodeUrl);
    s.pageTitle = json::decodeOptional(j, "pageTitle", json::decodeString);
    s.state = json::decodeEnum(json::field(j, "state"), "state", serverStateFromRaw);
    s.firstSeen = json::decodeDate(json::field(j, "firstSeen"), "firstSeen", dates);
    s.lastSeen = json::decodeDate(json::field(j, "lastSeen"), "lastSeen", dates);
    return s;
}

}  // namespace lanternfig
