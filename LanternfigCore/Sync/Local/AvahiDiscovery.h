#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Sync/Local/DiscoveredServiceSet.h"
#include "Sync/Local/ServiceDiscovery.h"

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiServiceBrowser;
struct AvahiThreadedPoll;
struct AvahiTimeout;

namespace lanternfig {

// DNS-SD through the Avahi daemon. The client is made so that it waits for a
// missing daemon, and again after the daemon stops, rather than failing: the
// transport's TCP listener runs either way and discovery picks up once the
// daemon is there. Avahi calls back on its own thread; results and log lines
// are handed on, in order, on a strand of the executor, so that Avahi's
// thread never holds the transport.
class AvahiDiscovery final : public ServiceDiscovery {
public:
    // `instanceName` absent: the name Avahi uses for this computer.
    AvahiDiscovery(asio::any_io_executor executor, std::string serviceType,
                   std::optional<std::string> instanceName = std::nullopt);
    ~AvahiDiscovery() override;
    AvahiDiscovery(const AvahiDiscovery&) = delete;
    AvahiDiscovery& operator=(const AvahiDiscovery&) = delete;

    void advertise(std::uint16_t port, const std::string& deviceID, const std::string& name, Log log) override;
    void browse(Results results, Log log) override;
    // Must not be called from a results or log callback's Avahi thread (it never is: those run on the strand).
    void stop() override;

private:
    struct Advert {
        std::uint16_t port = 0;
        std::string deviceID;
        std::string name;
    };

    // The steps below run on Avahi's thread or under its lock.
    template <typename Change>
    void change(Change&& apply);
    void connect();
    void reconnect();
    void clientChanged(AvahiClient* client, int state);
    void updateAdvert();
    void groupChanged(AvahiEntryGroup* group, int state);
    void updateBrowser();
    void browsed(int interfaceIndex, int protocol, int event, const char* name, const char* type, const char* domain);
    void report();
    void resolved(const DiscoveredServiceSet::Instance& instance, DiscoveredService service);
    void log(std::string line);

    const std::string serviceType_;
    const std::optional<std::string> instanceName_;
    asio::strand<asio::any_io_executor> strand_;

    std::mutex mutex_;  // advertise, browse and stop, one at a time
    AvahiThreadedPoll* poll_ = nullptr;

    // Avahi's thread, or under its lock:
    AvahiClient* client_ = nullptr;
    // A client the daemon dropped, freed (and a new one made) from a timer
    // rather than inside its own callback, while libdbus dispatches on it.
    AvahiClient* dropped_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::optional<Advert> advert_;
    std::string advertisedName_;
    Results results_;
    Log log_;
    DiscoveredServiceSet services_;
};

}  // namespace lanternfig
