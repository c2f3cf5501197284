#pragma once
// The kernel's TCP sockets of this network namespace, asked through its socket-diagnostics
// netlink interface: one socket is found by its two ends, and the listeners are listed, without
// reading the whole connection table (/proc/net/tcp walks every bucket of it, about 10 ms here).
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

namespace quorbit {

// The user of the open (not listening, not closed) socket with these two ends, in IPv6 form; an
// IPv4 socket is found by its ends' mapped form.
std::optional<uid_t> tcpSocketUser(const boost::asio::ip::tcp::endpoint& own,
                                   const boost::asio::ip::tcp::endpoint& peer);

// The inodes of the sockets listening on this port, IPv4 and IPv6.
std::vector<ino_t> listeningSocketInodes(unsigned short port);

}  // namespace quorbit
