#pragma once

#include "Support/Url.h"

namespace lanternfig::BrowserOpener {

// Hands an http or https address to the desktop's browser through `xdg-open`,
// started from an argument list (never a shell) found on the PATH, and waits
// for it to hand over. False for any other scheme, without starting anything,
// and when xdg-open is missing or reports a failure.
bool open(const Url& url);

}  // namespace lanternfig::BrowserOpener
