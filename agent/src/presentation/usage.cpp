#include "presentation/usage.hpp"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/status.hpp"

namespace quorbit {
namespace {

constexpr std::string_view kUsage = R"(Usage: quorbit-agent [--help | --version]

Lets a paired phone control this PC. Serves, on TCP port 6969 of every address: the phones'
WebSocket (paired with the code it prints), the browser remote at /app/ and /status. With
SIGNALING_URL and DEVICE_ID set it also serves phones through that signaling server over WebRTC.
SIGINT or SIGTERM stops it in order.

Options:
  -h, --help     print this help and exit
  -v, --version  print the version and the source revision and exit

Environment:
  SIGNALING_URL, DEVICE_ID, SIGNALING_TOKEN
                 the signaling server, this PC's device id and its token (remote road)
  TURN_URL, TURN_USERNAME, TURN_PASSWORD
                 an optional relay for the remote road
  HTTPS_PROXY, HTTP_PROXY, NO_PROXY
                 the proxy for the signaling connection
  QUORBIT_DESKTOP_SHELL
                 non-empty: started by the companion, no desktop notification
  SHELL          the shell of terminal sessions (Linux; else /bin/bash, else /bin/sh)
)";

}  // namespace

std::optional<int> answerCommandLine(std::span<char* const> args) {
    if (args.empty()) return std::nullopt;
    std::string_view option = args.front();
    if (option == "--help" || option == "-h") {
        printOut(kUsage);
        return 0;
    }
    if (option == "--version" || option == "-v") {
        printOut(fmt::format("quorbit-agent {} ({})\n", releaseVersion(), agentVersion()));
        return 0;
    }
    fmt::print(stderr, "quorbit-agent: unknown option {} (see --help)\n", quoted(option));
    return 2;
}

}  // namespace quorbit
