#pragma once
// What keeps web pages away from the agent. A page can make the browser send requests to the
// PC under a name it controls (DNS rebinding) and open WebSockets from its own origin; the
// phone and the companion name the PC by address, "localhost" or its host name, and send no
// Origin, and the agent's own page has the agent's own origin.
#include <string_view>

namespace quorbit {

// A Host header naming this machine: an IP literal, "localhost", or `machineName` (also with
// ".local", as the local network resolves it), each with or without a port.
bool isOwnHost(std::string_view host, std::string_view machineName);

// An Origin that is the agent's own page: "http://" and the same host and port as the
// request's (already accepted) Host header.
bool isOwnOrigin(std::string_view origin, std::string_view host);

}  // namespace quorbit
