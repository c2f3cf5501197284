// quorbit-server: accounts, the devices list and signaling for Quorbit, and the browser remote.
#include <cstdio>

#include "config.hpp"
#include "core/log.hpp"
#include "run_server.hpp"
#include "secrets.hpp"

#ifndef QUORBIT_SERVER_VERSION
#define QUORBIT_SERVER_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace quorbit::server;
    auto invocation = parseInvocation(argc, argv);
    if (!invocation) {
        std::fprintf(stderr, "quorbit-server: %s (see --help)\n", invocation.error().message.c_str());
        return 2;
    }
    switch (invocation->action) {
        case Invocation::Action::Help: std::fputs(helpText().c_str(), stdout); return 0;
        case Invocation::Action::Version: std::printf("quorbit-server %s\n", QUORBIT_SERVER_VERSION); return 0;
        default: break;
    }
    if (!initCrypto()) {
        quorbit::logf("quorbit-server: libsodium could not start");
        return 1;
    }
    if (invocation->action == Invocation::Action::Init) return initServer(invocation->initDir, invocation->config);
    return runServer(invocation->config);
}
