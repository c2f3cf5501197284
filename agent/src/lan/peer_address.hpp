#pragma once
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quorbit {

// IPv4 clients of the dual-stack listener arrive as ::ffff:a.b.c.d; they are shown and judged
// as the IPv4 address they are.
boost::asio::ip::address unmapAddress(const boost::asio::ip::address& address);

// "127.0.0.1:54321" or "[::1]:54321".
std::string formatPeer(const boost::asio::ip::tcp::endpoint& endpoint);

// 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool isLoopback(const boost::asio::ip::address& address);

// The sender as limits count it: one machine can pick any loopback address and, with IPv6, any
// address of its /64, so all of loopback is one sender and an IPv6 address counts by its /64.
// "loopback", "192.0.2.7" or "2001:db8:1:2::/64".
std::string senderKey(const boost::asio::ip::address& address);

// Loopback peers that run as the agent's own user: a sender of their own, so that other accounts
// on the same PC cannot use up the limits of the person at it.
inline constexpr const char* kOwnUserSender = "loopback, the agent's user";

}  // namespace quorbit
