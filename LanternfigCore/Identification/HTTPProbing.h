#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Identification/HTMLMetadata.h"

namespace lanternfig {

// One HTTP answer of a probed port.
struct ProbeResult {
    Scheme scheme = Scheme::http;  // of the attempt that got the answer
    std::string host;              // the host literal that answered, IPv6 without brackets
    int status = 0;                // of the first response; redirects are never followed
    std::map<std::string, std::string> headers;  // keyed by lowercase name
    std::string body;              // UTF-8, ill-formed or cut sequences as U+FFFD
    HTMLMetadata metadata;         // filled only when the answer looks like HTML
    double elapsed = 0;            // seconds from the start of the attempt

    ProbeResult() = default;
    // Computes `metadata` from the headers and body; `headers` must already be
    // keyed by lowercase name.
    ProbeResult(Scheme scheme, std::string host, int status, std::map<std::string, std::string> headers,
                std::string body, double elapsed);

    // An answer looks like HTML when its content type says so or its body has
    // an "<html" or "<title" in it.
    static bool looksLikeHTML(const std::map<std::string, std::string>& headers, const std::string& body);

    bool operator==(const ProbeResult&) const = default;
};

// What probing one port found.
class ProbeOutcome {
public:
    enum class Kind { http, notHTTP, unreachable };

    static ProbeOutcome http(ProbeResult result) { return ProbeOutcome(Kind::http, std::move(result)); }
    // Something accepted the connection but did not answer as an HTTP(S) server.
    static ProbeOutcome notHTTP() { return ProbeOutcome(Kind::notHTTP, std::nullopt); }
    // No host gave an answer, or there was no host to try.
    static ProbeOutcome unreachable() { return ProbeOutcome(Kind::unreachable, std::nullopt); }

    Kind kind() const { return kind_; }
    // The answer for `http`, nullptr otherwise.
    const ProbeResult* result() const { return result_ ? &*result_ : nullptr; }

    bool operator==(const ProbeOutcome&) const = default;

private:
    ProbeOutcome(Kind kind, std::optional<ProbeResult> result) : kind_(kind), result_(std::move(result)) {}
    Kind kind_;
    std::optional<ProbeResult> result_;
};

std::string_view rawValue(ProbeOutcome::Kind kind);

// Probes one port on a list of host literals, in order. Blocking; never
// throws (every failure is folded into the outcome); calls may overlap.
class HTTPProbing {
public:
    virtual ~HTTPProbing() = default;
    virtual ProbeOutcome probe(std::uint16_t port, const std::vector<std::string>& hosts) const = 0;
};

}  // namespace lanternfig
