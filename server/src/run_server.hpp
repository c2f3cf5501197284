#pragma once
#include "config.hpp"

namespace quorbit::server {

// Serves until SIGINT or SIGTERM; the process's exit status.
int runServer(const Config& config);

// Writes DIR/server.conf, the database and a self-signed certificate; the exit status.
int initServer(const std::string& dir, Config config);

}  // namespace quorbit::server
