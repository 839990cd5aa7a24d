/*
 * Makes the rows of a scan report and carries them to JSON and back. A row is copied out of a
 * Server once, its enumerations turned to text, and does not refer to the Server afterwards. The
 * toJson functions leave out the key of an absent optional instead of writing null, and the
 * fromJson functions read the same keys back, requiring those that are written unconditionally. A
 * key changed on one side needs the same change on the other.
 */
#include "Report/ScanReport.h"

#include "Discovery/ServerURL.h"
#include "Support/OutsideText.h"

namespace lanternfig {

ServerReport::ServerReport(const Server& server, bool includeCommand, const ProjectLookup& projectOf) {
    // Text from the server's page, process and folders is bounded: one page
    // title must not make the report megabytes long.
    const auto bounded = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        // An absent text stays absent, so its key is later left out rather than written as an
        // empty string.
        return text ? std::optional(OutsideText::bounded(*text)) : std::nullopt;
    };
    id = server.id;
    port = server.endpoint.port;
    pid = server.process.pid;
    state = rawValue(server.state);
    // An endpoint that yields no link leaves url absent; address is set in either case, so readers
    // can count on its key.
    if (auto link = ServerURL::url(server.endpoint)) url = link->text();
    address = ServerURL::copyString(server.endpoint);
    title = bounded(server.pageTitle);
    if (const auto& p = server.provider) {
        provider = Prov{p->name, p->category, std::string(rawValue(p->confidence)), p->score, p->runtime, p->evidence};
    }
    // The lookup is given the whole server, working directory included, even when includeCommand
    // is false; only the resolved name is kept in the row.
    if (auto resolved = projectOf(server)) project = OutsideText::bounded(resolved->name);
    process.name = OutsideText::bounded(server.process.name);
    process.path = bounded(server.process.executablePath);
    process.startTime = server.process.startTime;
    process.restricted = server.process.restricted;
    if (includeCommand) {
        if (const auto& arguments = server.process.commandLine) {
            // Engaged before the loop, so a known but empty argument list is written as [] while
            // an absent one leaves the key out. Each argument is bounded by itself, which keeps
            // their number and order.
            process.command.emplace();
            for (const auto& argument : *arguments) process.command->push_back(OutsideText::bounded(argument));
        }
        process.cwd = bounded(server.process.workingDirectory);
    }
    endpoint.scheme = rawValue(server.endpoint.scheme);
    endpoint.addresses = server.endpoint.boundAddresses;
    endpoint.exposure = rawValue(server.endpoint.exposure);
}

// The version is not a parameter: it keeps its initializer, currentVersion, so a newly built
// report carries 1.
ScanReport::ScanReport(Timestamp scannedAt, std::vector<ServerReport> servers)
    : scannedAt(scannedAt), servers(std::move(servers)) {}

namespace {

Json toJson(const ServerReport::Prov& value) {
    Json j = Json::object();
    j["name"] = value.name;
    if (value.category) j["category"] = *value.category;
    j["confidence"] = value.confidence;
    if (value.score) j["score"] = *value.score;
    if (value.runtime) j["runtime"] = *value.runtime;
    j["evidence"] = value.evidence;
    return j;
}

Json toJson(const ServerReport::Proc& value) {
    Json j = Json::object();
    j["name"] = value.name;
    if (value.path) j["path"] = *value.path;
    if (value.startTime) j["startTime"] = *value.startTime;
    j["restricted"] = value.restricted;
    if (value.command) j["command"] = *value.command;
    if (value.cwd) j["cwd"] = *value.cwd;
    return j;
}

Json toJson(const ServerReport::Endpoint& value) {
    Json j = Json::object();
    j["scheme"] = value.scheme;
    j["addresses"] = value.addresses;
    j["exposure"] = value.exposure;
    return j;
}

// `key` is the name this object has in its parent and serves the check on the object itself; the
// fields inside are decoded under their own names. Taking the same parameters as the other
// decoders lets decodeOptional call this one for "provider".
ServerReport::Prov provFromJson(const Json& j, std::string_view key) {
    json::requireObject(j, key);
    ServerReport::Prov p;
    p.name = json::decodeString(json::field(j, "name"), "name");
    p.category = json::decodeOptional(j, "category", json::decodeString);
    p.confidence = json::decodeString(json::field(j, "confidence"), "confidence");
    p.score = json::decodeOptional(j, "score", json::decodeDouble);
    p.runtime = json::decodeOptional(j, "runtime", json::decodeString);
    p.evidence = json::decodeStringArray(json::field(j, "evidence"), "evidence");
    return p;
}

ServerReport::Proc procFromJson(const Json& j, std::string_view key) {
    json::requireObject(j, key);
    ServerReport::Proc p;
    p.name = json::decodeString(json::field(j, "name"), "name");
    p.path = json::decodeOptional(j, "path", json::decodeString);
    p.startTime = json::decodeOptional(j, "startTime", json::decodeInteger<std::uint64_t>);
    // Required although the field has a default: a process object without it is refused, not taken
    // as unrestricted.
    p.restricted = json::decodeBool(json::field(j, "restricted"), "restricted");
    p.command = json::decodeOptional(j, "command", json::decodeStringArray);
    p.cwd = json::decodeOptional(j, "cwd", json::decodeString);
    return p;
}

ServerReport::Endpoint endpointFromJson(const Json& j, std::string_view key) {
    json::requireObject(j, key);
    ServerReport::Endpoint e;
    e.scheme = json::decodeString(json::field(j, "scheme"), "scheme");
    e.addresses = json::decodeStringArray(json::field(j, "addresses"), "addresses");
    e.exposure = json::decodeString(json::field(j, "exposure"), "exposure");
    return e;
}

}  // namespace

Json toJson(const ServerReport& value) {
    Json j = Json::object();
    j["id"] = value.id;
    j["port"] = value.port;
    j["pid"] = value.pid;
    j["state"] = value.state;
    if (value.url) j["url"] = *value.url;
    j["address"] = value.address;
    if (value.title) j["title"] = *value.title;
    if (value.provider) j["provider"] = toJson(*value.provider);
    if (value.project) j["project"] = *value.project;
    j["process"] = toJson(value.process);
    j["endpoint"] = toJson(value.endpoint);
    return j;
}

Json toJson(const ScanReport& value) {
    Json j = Json::object();
    j["version"] = value.version;
    // Writer and reader must name the same DateEncoding, or a written report could not be read
    // back.
    j["scannedAt"] = json::encodeDate(value.scannedAt, DateEncoding::iso8601);
    j["servers"] = json::encodeList(value.servers);
    return j;
}

ServerReport serverReportFromJson(const Json& j) {
    json::requireObject(j, "server");
    ServerReport row;
    row.id = json::decodeString(json::field(j, "id"), "id");
    row.port = json::decodeInteger<std::uint16_t>(json::field(j, "port"), "port");
    row.pid = json::decodeInteger<std::int32_t>(json::field(j, "pid"), "pid");
    row.state = json::decodeString(json::field(j, "state"), "state");
    row.url = json::decodeOptional(j, "url", json::decodeString);
    row.address = json::decodeString(json::field(j, "address"), "address");
    row.title = json::decodeOptional(j, "title", json::decodeString);
    row.provider = json::decodeOptional(j, "provider", provFromJson);
    row.project = json::decodeOptional(j, "project", json::decodeString);
    row.process = procFromJson(json::field(j, "process"), "process");
    row.endpoint = endpointFromJson(json::field(j, "endpoint"), "endpoint");
    return row;
}

ScanReport scanReportFromJson(const Json& j) {
    json::requireObject(j, "report");
    // The default constructor is private and reached here as a friend. The version starts as
    // currentVersion and is overwritten by the one read, without comparing them: a report that
    // says 2 comes back as version 2, its servers decoded by the same rules.
    ScanReport report;
    report.version = json::decodeInteger<std::int64_t>(json::field(j, "version"), "version");
    report.scannedAt = json::decodeDate(json::field(j, "scannedAt"), "scannedAt", DateEncoding::iso8601);
    report.servers = json::decodeList(j, "servers", serverReportFromJson);
    return report;
}

}  // namespace lanternfig
