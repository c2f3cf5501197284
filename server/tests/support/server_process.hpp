#pragma once
// The real quorbit-server in a folder of its own: made with --init (listening on an ephemeral
// loopback port, Argon2id at its smallest so tests stay quick), started with --config, stopped when
// destroyed. A second ServerProcess on the same folder is a restart.
#include <memory>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "child_process.hpp"
#include "tls_client.hpp"

namespace quorbit::test {

class ServerProcess {
public:
    explicit ServerProcess(const std::string& dir, std::vector<std::string> flags = {});

    unsigned short port() const { return port_; }
    // Over loopback, or at another address of the test's namespace when it listens there.
    std::string url(const std::string& host = "127.0.0.1") const { return "https://" + host + ":" + std::to_string(port_); }
    std::string wssUrl(const std::string& target, const std::string& host = "127.0.0.1") const {
        return "wss://" + host + ":" + std::to_string(port_) + target;
    }
    std::string cert() const { return dir_ + "/cert.pem"; }
    std::string log() { return process_->stderrText() + process_->stdoutText(); }
    AgentProcess& process() { return *process_; }

    HttpsAnswer request(const std::string& method, const std::string& target, const std::string& body = {},
                        const std::map<std::string, std::string>& headers = {}) const;
    std::unique_ptr<WssClient> socket(const std::string& target) const;

    // Runs quorbit-server with these arguments to its end; exit status and everything it printed.
    static std::pair<int, std::string> runOnce(const std::vector<std::string>& args);

private:
    std::string dir_;
    std::unique_ptr<AgentProcess> process_;
    unsigned short port_ = 0;
};

// Signs up (or, when the address exists, signs in) and returns the token answer's body.
std::string signUp(const ServerProcess& server, const std::string& email, const std::string& password = "correct horse");
std::string field(const std::string& json, const std::string& key);  // a string field of a JSON object

}  // namespace quorbit::test
