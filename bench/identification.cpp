// Identifying 50 servers whose probe answers carry 64 KiB pages, the way the
// enricher does after every scan. Target: at most 20 ms for all 50.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Identification/IdentificationRules.h"

using namespace lanternfig;

namespace {

// A 64 KiB page of ordinary markup with some non-ASCII text; `marker` near its end.
std::string page(int seed, const std::string& marker) {
    std::string html = "<!doctype html><html><head><title>Project " + std::to_string(seed) +
                       "</title><meta charset=\"utf-8\"></head><body>";
    // Non-ASCII text is given as UTF-8 bytes. A hex escape swallows any hex digits that follow it,
    // so the character after each one must not be 0-9 or a-f.
    const char* paragraphs[] = {
        "<p class=\"lead\">Caf\xC3\xA9 dashboards \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9 of builds, tests and deploys.</p>\n",
        "<div id=\"app\" data-state='{\"items\":[1,2,3]}'><span>Loading\xE2\x80\xA6</span></div>\n",
        "<script>window.__CONFIG__ = {\"api\": \"/api/v1\", \"retries\": 3};</script>\n",
        "<ul><li><a href=\"/docs\">Docs</a></li><li><a href=\"/blog\">Blog \xF0\x9F\x93\x9D</a></li></ul>\n",
    };
    // Starting at the seed rotates the paragraph order between pages. The loop ends at 65336 bytes
    // or a little above, and since each paragraph is under 100 bytes, at least 100 stay free for
    // the marker and the closing tags.
    for (int i = seed; html.size() < 65536 - 200; ++i) html += paragraphs[i % 4];
    html += marker + "</body></html>";
    // Pads with spaces to exactly 64 KiB; a marker too long for the space left would lose its end
    // here.
    html.resize(65536, ' ');
    return html;
}

}  // namespace

int main() {
    struct Kind {
        const char* process;
        std::vector<std::string> arguments;
        std::string marker;
        std::map<std::string, std::string> headers;
    } kinds[] = {
        {"node", {"node", "/srv/app/node_modules/.bin/vite"}, "<script src=\"/@vite/client\"></script>",
         {{"content-type", "text/html"}}},
        {"next-server (v14.1.0)", {"next-server"}, "<script src=\"/_next/static/chunks/main.js\"></script>",
         {{"x-powered-by", "Next.js"}}},
        {"python3", {"python3", "manage.py", "runserver"}, "<input name=\"csrfmiddlewaretoken\">",
         {{"server", "WSGIServer/0.2 CPython/3.11"}}},
        {"ruby", {"ruby", "bin/rails", "server"}, "", {{"x-runtime", "0.02"}, {"x-request-id", "abc"}}},
        {"java", {"java", "-jar", "app.jar"}, "", {{"content-type", "text/html;charset=UTF-8"}}},
    };
    std::vector<IdentificationInput> inputs;
    for (int i = 0; i < 50; ++i) {
        // Five kinds over 50 servers give ten of each, every one with its own page, pid and port.
        const Kind& kind = kinds[i % std::size(kinds)];
        ProcessIdentity process;
        process.pid = 1000 + i;
        process.name = kind.process;
        process.executablePath = "/usr/bin/" + std::string(kind.process);
        process.commandLine = kind.arguments;
        inputs.push_back({process, static_cast<std::uint16_t>(3000 + i),
                          ProbeResult(Scheme::http, "127.0.0.1", 200, kind.headers, page(i, kind.marker), 0.01)});
    }

    // Fetched outside the timed loop, so the cost of obtaining the rules is not measured.
    const RuleSet& rules = RuleSet::builtin();
    std::vector<double> runs;
    std::size_t identified = 0;
    for (int run = 0; run < 30; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // The count adds up over all runs: 40 hits in each of 30 runs would make 1200, which the
        // report divides back to 40.
        for (const auto& input : inputs) identified += rules.identify(input).has_value();
        runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    // With 30 sorted runs this is index 15, the upper of the two middle values. It alone decides
    // the exit code; the worst run is just printed.
    const double median = runs[runs.size() / 2];
    const double worst = runs.back();
    std::printf("identify 50 servers with 64 KiB pages: median %.2f ms, worst %.2f ms (target <= 20 ms) [%zu identified]\n",
                median, worst, identified / runs.size());
    return median <= 20 ? 0 : 1;
}
