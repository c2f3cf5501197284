#pragma once
// Clients of the real server over TLS that trust only the test's certificate, with a time limit on
// every wait.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorbit::test {

using namespace std::chrono_literals;

struct HttpsAnswer {
    int status = 0;  // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers;
};

HttpsAnswer httpsRequest(unsigned short port, const std::string& certFile, const std::string& method,
                         const std::string& target, const std::string& body = {},
                         const std::map<std::string, std::string>& headers = {});

class WssClient {
public:
    WssClient(unsigned short port, const std::string& certFile, const std::string& target);
    ~WssClient();

    // The HTTP status of a refused upgrade; 101 when it was accepted.
    int handshakeStatus() const { return status_; }
    void sendText(const std::string& text);
    // The next message, or nothing when the connection ended or the time ran out.
    std::optional<std::string> read(std::chrono::milliseconds timeout = 5s);
    // True when the server ended the connection within the time.
    bool closedByPeer(std::chrono::milliseconds timeout = 5s);

private:
    struct State;
    std::unique_ptr<State> state_;
    int status_ = 0;
    bool closed_ = false;
};

}  // namespace quorbit::test
