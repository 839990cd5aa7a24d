#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

// Joins any number of devices inside one process, without a network: the test
// bench of everything that speaks the sync protocol. Each device's endpoint is
// a SyncTransport. The hub keeps every envelope handed to it, the latest
// broadcast of each sender and kind (replayed to later subscribers), and the
// envelopes addressed to a device that has not subscribed yet; a hook may
// drop, duplicate or alter envelopes on their way. One lock guards all of it,
// and since streams never resume their consumer inline, delivering never runs
// a receiver's code under it.
class InMemoryHub : public std::enable_shared_from_this<InMemoryHub> {
public:
    // Which envelopes are delivered in place of the one handed over.
    using Tamper = std::function<std::vector<SyncEnvelope>(const SyncEnvelope&)>;

    static std::shared_ptr<InMemoryHub> make();

    // The endpoint of `deviceID`; it keeps the hub alive.
    std::unique_ptr<SyncTransport> endpoint(std::string deviceID);

    Tamper tamper() const;
    void setTamper(Tamper tamper);
    // Every envelope handed over, in order, as it was before the hook.
    std::vector<SyncEnvelope> log() const;

    // What an endpoint's send does.
    void deliver(const SyncEnvelope& envelope);
    // What an endpoint's subscribe does: registers the feeding end under
    // `deviceID`, then yields the retained broadcasts of other senders and the
    // envelopes pending for it.
    void attach(EnvelopeStream::Continuation continuation, const std::string& deviceID);

private:
    InMemoryHub() = default;
    void route(const SyncEnvelope& envelope);  // with the lock held

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<EnvelopeStream::Continuation>, std::less<>> subscribers_;
    std::map<std::string, SyncEnvelope, std::less<>> retained_;  // "<from>|<kind>"
    std::map<std::string, std::vector<SyncEnvelope>, std::less<>> pending_;
    Tamper tamper_;
    std::vector<SyncEnvelope> log_;
};

}  // namespace lanternfig
