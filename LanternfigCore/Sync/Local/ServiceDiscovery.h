#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lanternfig {

// One service a browse found, as its TXT record describes it. The record's
// values come from the network: any peer can claim anything in them.
struct DiscoveredService {
    std::optional<std::string> id;    // TXT "id": the device id the computer advertises
    std::optional<std::string> name;  // TXT "name"
    asio::ip::tcp::endpoint endpoint;
};

// DNS-SD for the local transport: the computer advertises its listener, a
// phone browses for computers. Results and log lines may arrive on any
// thread; `stop` ends both and waits for nothing.
class ServiceDiscovery {
public:
    using Results = std::function<void(std::vector<DiscoveredService> all)>;  // the full current set each time
    using Log = std::function<void(const std::string& line)>;

    virtual ~ServiceDiscovery() = default;
    virtual void advertise(std::uint16_t port, const std::string& deviceID, const std::string& name, Log log) = 0;
    virtual void browse(Results results, Log log) = 0;
    virtual void stop() = 0;
};

}  // namespace lanternfig
