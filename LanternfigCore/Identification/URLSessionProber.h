#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Identification/HTTPProbing.h"

namespace lanternfig {

// The production prober: one small GET per attempt over libcurl, each attempt
// with a fresh handle of its own (no proxy, whatever the environment says; no
// redirects; no cookies; HTTP/1.1). Plain HTTP is tried first, HTTPS only
// after a plain attempt reached something that was not HTTP. Certificates are
// accepted unchecked only from loopback hosts, and only loopback or this
// machine's own addresses are ever connected to.
class URLSessionProber final : public HTTPProbing {
public:
    // What the application and the command line probe with.
    static constexpr double defaultTimeout = 1.5;
    static constexpr long defaultMaxBodyBytes = 65536;

    // `timeout`: the longest wait for data, in seconds; a whole attempt may
    // take twice as long. `maxBodyBytes`: the most body bytes read.
    explicit URLSessionProber(double timeout = defaultTimeout, long maxBodyBytes = defaultMaxBodyBytes);

    ProbeOutcome probe(std::uint16_t port, const std::vector<std::string>& hosts) const override;

    double timeout;
    long maxBodyBytes;

    // "Lanternfig/<version> (local server discovery)".
    static const std::string userAgent;
    static constexpr const char* accept = "text/html,*/*;q=0.5";
};

namespace ProbeResponse {

// The head of the response being received, fed one header line at a time as
// libcurl hands them over (CRLF included).
struct Head {
    std::map<std::string, std::string> headers;  // lowercase names; repeated fields joined with ", "
    std::string lastName;                        // for folded continuation lines
    int status = 0;                              // of the latest status line
    // The blank line that ends a final head arrived. An interim (1xx) head
    // is forgotten when the next status line starts a new one.
    bool complete = false;

    void add(std::string_view line);
};

}  // namespace ProbeResponse

}  // namespace lanternfig
