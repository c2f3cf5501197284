// The owner of a loopback connection's far end, from what the system knows of its sockets.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/socket_facts.hpp"

using namespace quorbit;
namespace ip = boost::asio::ip;

TEST(SocketFacts, PeerOnThisMachineRunsAsOurUser) {
    struct Case {
        ip::address listen;
        ip::address connect;
    };
    const ip::address v4 = ip::address_v4::loopback(), v6 = ip::address_v6::loopback();
    // The last is the agent's own case: a dual-stack listener whose side of an IPv4 phone's
    // connection has mapped ends, while the phone's socket is plain IPv4.
    for (const auto& [listen, connect] : {Case{v4, v4}, Case{v6, v6}, Case{ip::address_v6::any(), v4}}) {
        boost::asio::io_context io;
        ip::tcp::acceptor acceptor(io, ip::tcp::v6());
        if (listen.is_v4()) acceptor = ip::tcp::acceptor(io, ip::tcp::v4());
        else acceptor.set_option(ip::v6_only(false));
        acceptor.bind({listen, 0});
        acceptor.listen();
        ip::tcp::socket client(io), server(io);
        client.connect({connect, acceptor.local_endpoint().port()});
        acceptor.accept(server);
        // The server's view: the far end is the client socket of this very process.
        EXPECT_TRUE(peerRunsAsOurUser(server.local_endpoint(), server.remote_endpoint())) << listen << " " << connect;
        // Ends that belong to no connection have no owner, nor does a listener's port.
        EXPECT_FALSE(peerRunsAsOurUser(server.local_endpoint(), {connect, 1})) << listen << " " << connect;
        EXPECT_FALSE(peerRunsAsOurUser({connect, 1}, acceptor.local_endpoint())) << listen << " " << connect;
    }
}

#ifndef _WIN32
// Run as root, the test can make the peer another user's.
TEST(SocketFacts, PeerOfAnotherUserIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    boost::asio::io_context io;
    ip::tcp::acceptor acceptor(io, {ip::address_v4::loopback(), 0});
    int connected[2], release[2];
    ASSERT_EQ(::pipe(connected), 0);
    ASSERT_EQ(::pipe(release), 0);
    const auto port = acceptor.local_endpoint().port();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // only calls that are safe after fork
        ::close(connected[0]);
        ::close(release[1]);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // a socket is its creator's
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            ::_exit(1);
        (void)!::write(connected[1], "c", 1);
        char byte;
        (void)!::read(release[0], &byte, 1);  // connected until the parent has looked
        ::_exit(0);
    }
    ::close(connected[1]);
    ::close(release[0]);
    char byte = 0;
    bool childConnected = ::read(connected[0], &byte, 1) == 1;
    if (childConnected) {
        ip::tcp::socket server(io);
        acceptor.accept(server);
        EXPECT_FALSE(peerRunsAsOurUser(server.local_endpoint(), server.remote_endpoint()));
    }
    ::close(release[1]);
    ::close(connected[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(childConnected) << "the other user's peer did not connect";
}
#endif
