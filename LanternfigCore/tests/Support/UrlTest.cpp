#include "Support/Url.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

// Only http and https addresses may reach a browser; the scheme decides,
// whatever its case, and a look-alike prefix does not count.
TEST(Url, OnlyHttpAndHttpsAreWebAddresses) {
    const struct {
        const char* text;
        bool web;
    } cases[] = {
        {"http://localhost:3000", true},   {"HTTPS://127.0.0.1:8443/", true},
        {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
        {"httpx://localhost", false},      {"localhost:3000", false},
        {"//localhost:3000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->isWebAddress(), c.web);
    }
}

}  // namespace
}  // namespace lanternfig
