#pragma once
// The server's settings: defaults, then the file named by --config, then flags, each key at most
// once per source. Every key has a flag of the same name (--key=value or --key value).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace quorbit::server {

struct Config {
    std::string listen = "[::]:8443";
    std::string tlsCert, tlsKey;       // HTTPS from these files
    bool plainHttp = false;            // behind a reverse proxy that does TLS
    std::vector<std::string> trustedProxies;  // addresses or networks whose X-Forwarded-For counts
    std::string dataDir = "/var/lib/quorbit-server";
    std::string publishableKey;        // when set, every account request must carry it as apikey
    std::chrono::seconds accessTokenTtl{3600};
    std::chrono::seconds refreshTokenTtl{30 * 24 * 3600};
    unsigned argon2Ops = 2;
    unsigned argon2MemKib = 19456;
    std::vector<std::string> stunServers;
    std::vector<std::string> turnServers;
    std::string turnSecret;
    std::chrono::seconds turnCredentialTtl{24 * 3600};
    unsigned codeRotationFailures = 1000;
    unsigned maxConnections = 30000;
    unsigned ioThreads = 0;    // 0: one per processor
    unsigned workThreads = 2;  // password hashing and the database
};

// What the command line asks for.
struct Invocation {
    enum class Action { Run, Init, Help, Version } action = Action::Run;
    std::string initDir;
    Config config;
};

// Reads flags and the config file they name. An unknown option or key, a missing value or a value
// of the wrong form is an error with a one-line message.
Result<Invocation> parseInvocation(int argc, char** argv);

Result<Config> parseConfigText(std::string_view text, Config base);

// Checks that the settings make a server: TLS files or plain HTTP, sane limits.
Status validate(const Config& config);

std::string helpText();

// The file --init writes: every key, with the values given, commented.
std::string configFileText(const Config& config);

}  // namespace quorbit::server
