#pragma once
// How phones on the LAN find and pair with this agent: the code it shows and its address.
#include <string>

#include "core/error.hpp"

namespace quorbit {

// Six characters from 0-9 and A-F, from 3 bytes of the system's secure random source.
Result<std::string> generatePairingCode();

// The address of the interface that reaches the internet, or "0.0.0.0". Connecting a UDP socket
// only asks the routing table; no datagram is sent.
std::string getLocalIPAddr();

}  // namespace quorbit
