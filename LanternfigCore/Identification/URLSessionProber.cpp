#include "Identification/URLSessionProber.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "Identification/LocalAddress.h"
#include "Support/LanternfigConstants.h"
#include "Support/Utf8.h"

namespace lanternfig {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds one wait for the network lasts at most, so the idle deadline is
// looked at again at least this often whatever the transfer asks for.
constexpr double longestSingleWait = 1.0;

// The result of one request with one scheme to one host.
struct Attempt {
    enum class Kind {
        http,         // an HTTP response arrived
        notHTTP,      // connected, but no HTTP came back (or TLS failed, or HTTPS timed out)
        silent,       // plain HTTP timed out: the port accepted and said nothing
        unreachable,  // no connection, or any other failure
    };
    Kind kind;
    std::optional<ProbeResult> result;
};

void initialiseCurlOnce() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
}

// Certificates are accepted unchecked only from these hosts: a loopback
// connection cannot be intercepted, and local development servers use
// self-signed certificates.
struct LoopbackTrust {
    bool trusts(std::string_view host) const { return LocalAddress::isLoopbackHost(host); }
};

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    std::size_t maxBodyBytes;
    Clock::duration idleTimeout;
    Clock::time_point lastActivity;
    std::string body;
    ProbeResponse::Head head;
    bool bodyLimitReached = false;
    bool idleTimedOut = false;
    Clock::time_point start;

    // Once a whole head is in, the answer is HTTP whatever the body does: a
    // body that trickles is read only until the attempt's time-out, so that
    // the probe ends as soon as a silent one would, not at twice the time.
    Clock::time_point deadline() const {
        const auto idle = lastActivity + idleTimeout;
        return head.complete ? std::min(idle, start + idleTimeout) : idle;
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer.lastActivity = Clock::now();
    const size_t room = transfer.maxBodyBytes - transfer.body.size();
    transfer.body.append(data, std::min(bytes, room));
    if (transfer.body.size() >= transfer.maxBodyBytes) {
        // Enough read: a short count ends the transfer, and the flag makes it a success.
        transfer.bodyLimitReached = true;
        return 0;
    }
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.lastActivity = Clock::now();
    transfer.head.add(std::string_view(data, size * count));
    return size * count;
}

// Called by libcurl whenever it runs the transfer; the loop below wakes it in
// time for the idle deadline.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (Clock::now() < transfer.deadline()) return 0;
    transfer.idleTimedOut = true;
    return 1;
}

// Every connection is checked here, after name resolution and before the
// socket exists: nothing but this machine is ever contacted.
curl_socket_t openLocalSocket(void*, curlsocktype, curl_sockaddr* address) {
    if (!LocalAddress::isOwnAddress(&address->addr)) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

Attempt::Kind kindForError(CURLcode code, Scheme scheme) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return scheme == Scheme::http ? Attempt::Kind::silent : Attempt::Kind::notHTTP;
        // The answer was not HTTP, the connection broke off, the answer was
        // empty or too long, or the secure connection or a certificate failed.
        case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9-like answer: bytes without a status line
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return Attempt::Kind::notHTTP;
        // Refused, not allowed to connect, a URL that does not parse, and everything else.
        default:
            return Attempt::Kind::unreachable;
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one transfer to its end, waking libcurl in time for the idle deadline.
CURLcode perform(CURL* easy, Transfer& transfer) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (!running) break;
        long curlWait = -1;
        curl_multi_timeout(multi.get(), &curlWait);
        const auto idleLeft = transfer.deadline() - Clock::now();
        long wait = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(idleLeft).count());
        wait = std::max(0L, wait);
        if (curlWait >= 0) wait = std::min(wait, curlWait);
        const auto longest = static_cast<long>(longestSingleWait * 1000);
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min(wait, longest)), nullptr);
    }
    CURLcode code = CURLE_GOT_NOTHING;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return code;
}

Attempt attempt(const URLSessionProber& prober, Scheme scheme, const std::string& host, std::uint16_t port) {
    // Only names that need no lookup: a lookup could leave the machine.
    if (!LocalAddress::isLiteralHost(host)) return {Attempt::Kind::unreachable, std::nullopt};
    const std::string urlHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string url = std::string(rawValue(scheme)) + "://" + urlHost + ":" + std::to_string(port) + "/";

    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return {Attempt::Kind::unreachable, std::nullopt};
    const std::string acceptLine = std::string("Accept: ") + URLSessionProber::accept;
    std::unique_ptr<curl_slist, ListDeleter> requestHeaders(curl_slist_append(nullptr, acceptLine.c_str()));
    if (!requestHeaders || !curl_slist_append(requestHeaders.get(), "Connection: close")) {
        return {Attempt::Kind::unreachable, std::nullopt};
    }

    // libcurl reads 0 as "no limit", so even a zero time-out waits a millisecond.
    const long timeoutMs = std::max(1L, static_cast<long>(std::llround(prober.timeout * 1000)));
    Transfer transfer;
    transfer.maxBodyBytes = static_cast<std::size_t>(std::max(1L, prober.maxBodyBytes));
    transfer.idleTimeout = std::chrono::milliseconds(timeoutMs);

    CURL* e = easy.get();
    bool configured = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
    if (!configured) return {Attempt::Kind::unreachable, std::nullopt};
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns proxies off, the environment's included.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, URLSessionProber::userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, requestHeaders.get());
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 2 * timeoutMs);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openLocalSocket);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    if (LoopbackTrust{}.trusts(host)) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    const auto start = Clock::now();
    transfer.lastActivity = start;
    transfer.start = start;
    const CURLcode code = perform(e, transfer);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const bool finished = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.bodyLimitReached);
    // A whole head makes the answer HTTP even when the body is still coming at
    // the time-out (an event stream never ends; a slow page is a page): what
    // arrived of the body is searched like any other.
    const bool timedOut = transfer.idleTimedOut || code == CURLE_OPERATION_TIMEDOUT;
    if (!finished && timedOut && transfer.head.complete) {
        status = transfer.head.status;
    } else if (!finished) {
        if (transfer.idleTimedOut) return {scheme == Scheme::http ? Attempt::Kind::silent : Attempt::Kind::notHTTP, {}};
        return {kindForError(code, scheme), std::nullopt};
    }
    if (status <= 0) return {Attempt::Kind::notHTTP, std::nullopt};

    std::string body = decodeUtf8Lenient(transfer.body);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {Attempt::Kind::http, ProbeResult(scheme, host, static_cast<int>(status), std::move(transfer.head.headers),
                                             std::move(body), elapsed)};
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

const std::string URLSessionProber::userAgent = std::string("Lanternfig/") + Lanternfig::version + " (local server discovery)";

URLSessionProber::URLSessionProber(double timeout, long maxBodyBytes) : timeout(timeout), maxBodyBytes(maxBodyBytes) {}

ProbeOutcome URLSessionProber::probe(std::uint16_t port, const std::vector<std::string>& hosts) const {
    for (const auto& host : hosts) {
        Attempt plain = attempt(*this, Scheme::http, host, port);
        switch (plain.kind) {
            case Attempt::Kind::http: return ProbeOutcome::http(std::move(*plain.result));
            case Attempt::Kind::notHTTP: {
                Attempt secure = attempt(*this, Scheme::https, host, port);
                if (secure.kind == Attempt::Kind::http) return ProbeOutcome::http(std::move(*secure.result));
                return ProbeOutcome::notHTTP();
            }
            case Attempt::Kind::silent: return ProbeOutcome::notHTTP();
            case Attempt::Kind::unreachable: continue;
        }
    }
    return ProbeOutcome::unreachable();
}

namespace ProbeResponse {

void Head::add(std::string_view line) {
    if (line.starts_with("HTTP/")) {  // a new response head (an interim one came before)
        headers.clear();
        lastName.clear();
        complete = false;
        // "HTTP/1.1 200 OK": the code is the three digits after the version.
        const auto space = line.find(' ');
        status = 0;
        if (space != std::string_view::npos && line.size() >= space + 4) {
            const char* digits = line.data() + space + 1;
            if (std::from_chars(digits, digits + 3, status).ptr != digits + 3) status = 0;
        }
        return;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        complete = status >= 200;
        return;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation
        if (auto previous = headers.find(lastName); previous != headers.end()) {
            previous->second += " " + decodeUtf8Lenient(trimmed(line));
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = trimmed(line.substr(0, colon));
    if (name.empty()) return;
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    name = decodeUtf8Lenient(name);
    std::string value = decodeUtf8Lenient(trimmed(line.substr(colon + 1)));
    auto [entry, inserted] = headers.try_emplace(name, value);
    if (!inserted) entry->second += ", " + value;  // repeated fields combine, as HTTP allows
    lastName = std::move(name);
}

}  // namespace ProbeResponse

}  // namespace lanternfig
