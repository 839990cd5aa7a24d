#pragma once

#include <asio/awaitable.hpp>

#include <string>

#include "Sync/Messages/RemoteResult.h"

namespace lanternfig {

// What carries out a phone's validated stop command: the application asks
// the Companion; tests script it. The host awaits it on its own strand, so an
// implementation that blocks (a socket call) must do its work elsewhere and
// resume the caller when done.
class RemoteStopper {
public:
    struct Answer {
        RemoteResult::Outcome outcome = RemoteResult::Outcome::failed;
        std::string message;  // a sentence for the phone's user
    };

    virtual ~RemoteStopper() = default;
    virtual asio::awaitable<Answer> stop(std::string serverID, bool force) = 0;
};

}  // namespace lanternfig
