#pragma once

#include <asio/awaitable.hpp>

namespace lanternfig {

// Waits `seconds` on a timer of the awaiting coroutine's executor; a
// cancelled wait ends early without an error. The host and the phone client
// sleep through this unless a test gives them a clock of its own.
asio::awaitable<void> sleepOnTimer(double seconds);

}  // namespace lanternfig
