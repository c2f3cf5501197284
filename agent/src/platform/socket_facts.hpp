#pragma once
// What the operating system knows about our TCP connections beyond their addresses.
#include <cstddef>

#include <boost/asio/ip/tcp.hpp>

namespace quorbit {

// Whether the process at the other end of a connection on this machine runs as the same user as
// this process. `local` and `remote` are this side's two ends. False when it cannot be told.
bool peerRunsAsOurUser(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// How many descriptors (sockets, files, pipes) this process may hold open at once.
std::size_t openDescriptorLimit();

// The system's tables list a dual-stack socket's IPv4 peers as ::ffff:a.b.c.d and a plain IPv4
// socket's as a.b.c.d; compared in this one form, both ends of a connection meet.
boost::asio::ip::tcp::endpoint inIPv6Form(const boost::asio::ip::tcp::endpoint& endpoint);

// Per platform: whether the socket with these two ends (in IPv6 form) belongs to a process of
// this process's user.
bool socketOwnedByOurUser(const boost::asio::ip::tcp::endpoint& own, const boost::asio::ip::tcp::endpoint& peer);

}  // namespace quorbit
