#pragma once

#include <string>

#include "Support/Url.h"

namespace lanternfig::BrowserOpener {

// How one hand-over went: opened, or the sentence that tells the person who
// asked what failed.
struct Outcome {
    bool opened = false;
    std::string failure;

    bool operator==(const Outcome&) const = default;
};

// Hands an http or https address to the desktop's browser through `xdg-open`,
// started from an argument list (never a shell) found on the PATH, and waits
// for it to hand over. Any other scheme fails without starting anything; so
// does a missing xdg-open, and one that reports a failure.
Outcome attempt(const Url& url);

// `attempt`, told as opened or not.
bool open(const Url& url);

}  // namespace lanternfig::BrowserOpener
