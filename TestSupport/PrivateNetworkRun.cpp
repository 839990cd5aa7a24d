// lanternfig-private-network PROGRAM [ARGUMENT...]
//
// Runs PROGRAM on a network of its own, loopback only, so that no other
// program on the machine reaches the listeners its tests open. ctest starts
// the test suites that count what reaches their listeners through it. Being
// a program of its own, it moves before the test program has started a
// thread (a sanitizer's runtime starts some), as a move without root needs.
// Where the machine allows no network namespace (a container that forbids
// unshare), PROGRAM runs on the machine's network as it would without this,
// and it says so. PROGRAM sees LANTERNFIG_TEST_NETWORK: "private", or
// "machine: " and why.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testing/PrivateNetwork.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lanternfig-private-network PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (auto why = lanternfig::testing::enterPrivateNetwork()) {
        std::fprintf(stderr,
                     "lanternfig-private-network: %s runs on the machine's network, where other programs' "
                     "connections may reach its listeners: %s\n",
                     argv[1], why->c_str());
        ::setenv("LANTERNFIG_TEST_NETWORK", ("machine: " + *why).c_str(), 1);
    } else {
        ::setenv("LANTERNFIG_TEST_NETWORK", "private", 1);
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "lanternfig-private-network: execvp %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
