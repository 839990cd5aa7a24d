/*
 * Attributes accepted TCP connections to this process or to another one, over IPv4 and IPv6
 * loopback. A python3 child connects first and then a socket of the test itself, and each accepted
 * end is judged by its descriptor and by its remote endpoint.
 */
#include "testing/OwnConnections.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <string>

#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using asio::ip::tcp;
using testing::ChildProcess;

// A connection made by another program: python3 connects and holds it until
// its standard input closes.
ChildProcess strangerConnectingTo(const tcp::endpoint& listener) {
    // flush=True matters because Python buffers output to a pipe, and the test waits for this
    // line.
    const std::string script = "import socket, sys\n"
                               "s = socket.create_connection(('" + listener.address().to_string() + "', " +
                               std::to_string(listener.port()) + "))\n"
                               "print('connected', flush=True)\n"
                               "sys.stdin.read()\n";
    return ChildProcess::start({"/usr/bin/python3", "-c", script}, {.captureStderr = true});
}

TEST(OwnConnections, AcceptedConnectionsAreToldApartByTheProgramThatMadeThem) {
    for (const auto& address : {asio::ip::make_address("127.0.0.1"), asio::ip::make_address("::1")}) {
        SCOPED_TRACE(address.to_string());
        asio::io_context io;
        // Port 0 lets the system choose a free port, so clients read it back from
        // local_endpoint().
        tcp::acceptor listener(io, {address, 0});

        auto stranger = strangerConnectingTo(listener.local_endpoint());
        // Waiting for this line puts the stranger's connection in the queue before the own one, so
        // the first accept() returns it.
        ASSERT_EQ(stranger.readLine(), "connected");
        tcp::socket fromStranger = listener.accept();
        EXPECT_FALSE(testing::peerIsThisProcess(fromStranger.native_handle()));
        EXPECT_FALSE(testing::isSocketOfThisProcess(fromStranger.remote_endpoint()));

        tcp::socket own(io);
        // The kernel completes the handshake from the listen queue, so this blocking connect
        // returns before accept() is called.
        own.connect(listener.local_endpoint());
        tcp::socket fromOwn = listener.accept();
        EXPECT_TRUE(testing::peerIsThisProcess(fromOwn.native_handle()));
        EXPECT_TRUE(testing::isSocketOfThisProcess(fromOwn.remote_endpoint()));
        EXPECT_EQ(fromOwn.remote_endpoint(), own.local_endpoint());

        // Once closed, a connection is nobody's.
        const auto ownEnd = own.local_endpoint();
        // The endpoint is copied first because local_endpoint() throws on a closed socket.
        own.close();
        EXPECT_FALSE(testing::isSocketOfThisProcess(ownEnd));
        stranger.closeInput();
        EXPECT_EQ(stranger.wait(), 0);
    }
}

}  // namespace
}  // namespace lanternfig
