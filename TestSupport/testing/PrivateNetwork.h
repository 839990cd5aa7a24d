#pragma once

// A network of a test's own, for tests whose loopback listeners must meet no
// connection but their test's: a Lanternfig running on the machine (another
// test's, or a developer's) probes every listener it can see, and some of
// what it sends is plain data to the code under test (a tunnel's port carries
// it to the server; a sync listener logs it, or closes an unproven connection
// to make room for it). lanternfig-private-network starts such tests on one.

#include <optional>
#include <string>

namespace lanternfig::testing {

// Moves this process onto a new network namespace whose loopback is up:
// listeners it opens then (and those of the threads and children it starts
// later) are reached by those alone, and no other program sees them. Tried
// first alone (root, or any process allowed to administer namespaces), then
// with a user namespace that maps this user and group to themselves, which
// the kernel allows only to a process of one thread. Nothing when it worked,
// else why not, naming the call that failed; a failure leaves the process on
// the machine's network as it was, or ends it when it cannot go back.
std::optional<std::string> enterPrivateNetwork();

}  // namespace lanternfig::testing
