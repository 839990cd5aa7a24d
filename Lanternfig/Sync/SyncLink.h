#pragma once

#include "Sync/SyncCoreHeaders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace lanternfig {

class LocalTransport;

// The network the controller builds the sync host on, with what the phone
// tab reads of it: the local network in the application, the in-process hub
// in tests. Its calls are made from the sync worker's thread.
class SyncLink {
public:
    virtual ~SyncLink() = default;

    virtual std::shared_ptr<SyncTransport> transport() = 0;
    // Listens and advertises. Throws std::system_error when it cannot.
    virtual void start() = 0;
    // Closes every connection and ends every subscription.
    virtual void stop() = 0;
    virtual void note(const std::string& line) = 0;
    virtual std::vector<std::string> diagnostics() const = 0;
    virtual bool localNetworkDenied() const = 0;
    // The port it listens on, once started.
    virtual std::optional<std::uint16_t> port() const = 0;
};

// Makes the link for this computer's device id and name.
using SyncLinkMaker =
    std::function<std::unique_ptr<SyncLink>(asio::any_io_executor executor, const std::string& deviceID,
                                            const std::string& name)>;

// The local network: a LocalTransport listening on any free port and
// advertising through Avahi.
class LocalSyncLink final : public SyncLink {
public:
    explicit LocalSyncLink(std::shared_ptr<LocalTransport> transport) : transport_(std::move(transport)) {}
    static SyncLinkMaker maker();

    std::shared_ptr<SyncTransport> transport() override;
    void start() override;
    void stop() override;
    void note(const std::string& line) override;
    std::vector<std::string> diagnostics() const override;
    bool localNetworkDenied() const override;
    std::optional<std::uint16_t> port() const override;

private:
    std::shared_ptr<LocalTransport> transport_;
};

}  // namespace lanternfig
