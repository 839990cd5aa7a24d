// Page metadata of hostile 64 KiB pages, built to make a backtracking matcher
// retry every start. Target: each page in under 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Identification/HTMLMetadata.h"

using namespace lanternfig;

namespace {

// Only whole copies are added, so the result may fall short of the size: "<title>" fits 9362 times
// into 65536 and gives 65534 bytes. The piece must not be empty, or the loop would never end.
std::string filled(const std::string& piece, std::size_t size = 65536) {
    std::string out;
    while (out.size() + piece.size() <= size) out += piece;
    return out;
}

}  // namespace

int main() {
    const struct {
        const char* name;
        std::string html;
    } pages[] = {
        {"ten thousand <title with no close", filled("<title", 60000)},
        {"ten thousand <meta  with no >", filled("<meta ", 60000)},
        {"<title> repeated, no </title>", filled("<title>")},
        {"<meta name=\" repeated, no quote closes", filled("<meta name=\"")},
        {"<meta content= repeated inside one tag", "<meta " + filled("content=\"x ", 65530) + ">"},
        {"an ordinary 64 KiB page", "<html><head><title>Ordinary</title><meta name=\"generator\" content=\"Hugo\">" +
                                        filled("<p>text &amp; more text</p>\n", 65000) + "</html>"},
    };
    bool ok = true;
    for (const auto& page : pages) {
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto metadata = HTMLMetadata::extract(page.html);
            runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            (void)metadata;
        }
        // The slowest of the five runs is what counts, so a single slow pass is enough to miss the
        // target.
        const double worst = *std::max_element(runs.begin(), runs.end());
        std::printf("%-42s %6zu bytes: worst %7.2f ms (target < 100 ms)\n", page.name, page.html.size(), worst);
        // One miss keeps ok false for good, but the remaining pages are still timed and printed.
        // Exactly 100 ms is a miss.
        ok = ok && worst < 100;
    }
    return ok ? 0 : 1;
}
