// The owner of a loopback connection's far end, from the system's TCP tables.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/socket_facts.hpp"

using namespace quorbit;
namespace ip = boost::asio::ip;

TEST(SocketFacts, PeerOnThisMachineRunsAsOurUser) {
    boost::asio::io_context io;
    for (const auto& loopback : {ip::address(ip::address_v4::loopback()), ip::address(ip::address_v6::loopback())}) {
        ip::tcp::acceptor acceptor(io, {loopback, 0});
        ip::tcp::socket client(io), server(io);
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        // The server's view: the far end is the client socket of this very process.
        EXPECT_TRUE(peerRunsAsOurUser(server.local_endpoint(), server.remote_endpoint())) << loopback.to_string();
        // Ends that belong to no connection have no owner.
        ip::tcp::endpoint nobody(loopback, 1);
        EXPECT_FALSE(peerRunsAsOurUser(server.local_endpoint(), nobody)) << loopback.to_string();
    }
}
