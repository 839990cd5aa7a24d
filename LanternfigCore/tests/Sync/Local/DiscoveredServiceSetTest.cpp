/*
 * Walks one DiscoveredServiceSet through sightings, removals, a repeated resolve and a clear,
 * comparing its merged list after the steps that matter. Sightings are keyed by interface,
 * protocol, name and domain, while the list merges those that share an id. The steps build on each
 * other, so their order matters.
 */
#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Sync/Local/DiscoveredServiceSet.h"

using namespace lanternfig;

namespace {

const std::string studioID = "aaaaaaaabbbbbbbbccccccccdddddddd";
const std::string atticID = "eeeeeeeeffffffff0000000011111111";

DiscoveredService serviceAt(std::optional<std::string> id, const std::string& address, std::uint16_t port = 4242) {
    return {std::move(id), "name", {asio::ip::make_address(address), port}};
}

// Leaves the port out, so a changed port has to be checked on the endpoint itself.
std::vector<std::string> describe(const std::vector<DiscoveredService>& services) {
    std::vector<std::string> lines;
    for (const auto& s : services) {
        lines.push_back(s.id.value_or("-") + "@" + s.endpoint.address().to_string());
    }
    return lines;
}

}  // namespace

TEST(DiscoveredServiceSet, GivesEachIDOnceAtItsBestAddressAcrossInterfacesAndProtocols) {
    constexpr int v4 = 0, v6 = 1;  // Avahi's protocol numbers
    DiscoveredServiceSet set;
    // The computer "Studio" seen on two interfaces over both protocols, the link-local one first.
    set.found({2, v6, "Studio", "local"}, serviceAt(studioID, "fe80::1%2"));
    set.found({3, v6, "Studio", "local"}, serviceAt(studioID, "fd00::7"));
    set.found({2, v4, "Studio", "local"}, serviceAt(studioID, "192.168.1.7"));
    set.found({3, v4, "Studio", "local"}, serviceAt(studioID, "10.0.0.7"));
    set.found({2, v4, "Attic", "local"}, serviceAt(atticID, "192.168.1.9"));
    set.found({2, v4, "Stranger", "local"}, serviceAt(std::nullopt, "192.168.1.66"));
    set.found({3, v4, "Stranger", "local"}, serviceAt(std::nullopt, "10.0.0.66"));
    // Without an id nothing shows that two sightings are one computer, so both Strangers stay,
    // ahead of the services with ids. Studio's four paths become one entry, with IPv4 preferred to
    // the IPv6 addresses found earlier.
    EXPECT_EQ(describe(set.all()), (std::vector<std::string>{"-@192.168.1.66", "-@10.0.0.66",
                                                            studioID + "@192.168.1.7", atticID + "@192.168.1.9"}));

    // Removals come per interface and protocol: the computer stays while any path is left.
    set.removed({2, v4, "Studio", "local"});
    // Index 2 is Studio, after the two entries without an id.
    EXPECT_EQ(describe(set.all())[2], studioID + "@10.0.0.7");
    set.removed({3, v4, "Studio", "local"});
    EXPECT_EQ(describe(set.all())[2], studioID + "@fd00::7");
    set.removed({3, v6, "Studio", "local"});
    // Removing a key that was never found must change nothing.
    set.removed({9, v6, "Never seen", "local"});
    // Only fe80::1 is left, and a link-local address needs its interface to be dialled, so the
    // scope from "%2" must survive. The number is compared because the address's text may show an
    // interface name instead.
    EXPECT_EQ(set.all()[2].endpoint.address().to_v6().scope_id(), 2u);
    set.removed({2, v6, "Studio", "local"});
    EXPECT_EQ(describe(set.all()), (std::vector<std::string>{"-@192.168.1.66", "-@10.0.0.66",
                                                            atticID + "@192.168.1.9"}));

    // A service resolved again on the same path replaces what was there (a new port).
    set.found({2, v4, "Attic", "local"}, serviceAt(atticID, "192.168.1.9", 5000));
    // Attic is the only service with an id left, so it comes last; 5000 has replaced the default
    // 4242.
    EXPECT_EQ(set.all().back().endpoint.port(), 5000);
    set.clear();
    EXPECT_TRUE(set.all().empty());
}
