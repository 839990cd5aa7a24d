/*
 * Builds the record of one HTTP answer and decides whether its body is worth parsing for HTML
 * metadata. The constructor stores the answer first, then runs the HTML test on the stored fields
 * and extracts metadata only if it passes.
 */
#include "Identification/HTTPProbing.h"

#include <algorithm>

namespace lanternfig {
namespace {

bool containsLowercased(std::string_view text, std::string_view lowercaseNeedle) {
    // Only the text side is lowered, so a needle containing a capital letter could never match.
    auto it = std::search(text.begin(), text.end(), lowercaseNeedle.begin(), lowercaseNeedle.end(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
    return it != text.end();
}

}  // namespace

ProbeResult::ProbeResult(Scheme scheme, std::string host, int status, std::map<std::string, std::string> headers,
                         std::string body, double elapsed)
    : scheme(scheme), host(std::move(host)), status(status), headers(std::move(headers)), body(std::move(body)),
      elapsed(elapsed) {
    // The parameters share the members' names and have been moved from by now, so `this->` is
    // needed to reach the stored values.
    if (looksLikeHTML(this->headers, this->body)) metadata = HTMLMetadata::extract(this->body);
}

bool ProbeResult::looksLikeHTML(const std::map<std::string, std::string>& headers, const std::string& body) {
    // Only ASCII letters take part, so lowercasing them alone is exact.
    auto type = headers.find("content-type");
    // A content type without "html" does not settle the matter; the body still gets its chance.
    if (type != headers.end() && containsLowercased(type->second, "html")) return true;
    return containsLowercased(body, "<html") || containsLowercased(body, "<title");
}

std::string_view rawValue(ProbeOutcome::Kind kind) {
    switch (kind) {
        case ProbeOutcome::Kind::http: return "http";
        case ProbeOutcome::Kind::notHTTP: return "notHTTP";
        case ProbeOutcome::Kind::unreachable: return "unreachable";
    }
    return "unreachable";
}

}  // namespace lanternfig
