/*
 * Forwards each SyncLink call to one shared LocalTransport, so the connections the host uses and
 * the diagnostics read here come from the same object.
 */
#include "Sync/SyncLink.h"

#include "Sync/SyncCoreHeaders.h"

namespace lanternfig {

SyncLinkMaker LocalSyncLink::maker() {
    // Captures nothing, so the maker can be kept and called later; each call builds a separate
    // transport.
    return [](asio::any_io_executor executor, const std::string& deviceID, const std::string& name) {
        return std::make_unique<LocalSyncLink>(
            LocalTransport::make(std::move(executor), deviceID, LocalTransport::Role::mac(name), {}));
    };
}

// Shares ownership: the transport outlives this link while a caller holds the pointer.
std::shared_ptr<SyncTransport> LocalSyncLink::transport() { return transport_; }
void LocalSyncLink::start() { transport_->start(); }
void LocalSyncLink::stop() { transport_->stop(); }
void LocalSyncLink::note(const std::string& line) { transport_->note(line); }
std::vector<std::string> LocalSyncLink::diagnostics() const { return transport_->diagnostics(); }
bool LocalSyncLink::localNetworkDenied() const { return transport_->localNetworkDenied(); }
std::optional<std::uint16_t> LocalSyncLink::port() const { return transport_->port(); }

}  // namespace lanternfig
