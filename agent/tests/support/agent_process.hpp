#pragma once
// Starts the real agent binary and watches its output; kills it (and waits) when destroyed.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quorbit::test {

using namespace std::chrono_literals;

class AgentProcess {
public:
    // `environment` adds to (or, with an empty value, removes from) the test's own environment.
    // QUORBIT_DESKTOP_SHELL is set unless the caller says otherwise, so no notification pops up.
    // `launcher` runs in front of the agent (for example a namespace tool); one that ends in a
    // Windows executable (Wine and the agent) runs that agent instead. With `onTerminal` the
    // agent's standard input, output and error are one terminal of its own.
    explicit AgentProcess(std::map<std::string, std::string> environment = {},
                          std::vector<std::string> args = {}, std::vector<std::string> launcher = {},
                          bool onTerminal = false);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // Waits for a line that contains `text` on standard output or error; returns the line.
    std::optional<std::string> waitForLine(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // Starts and waits for "Listening on :6969"; returns the pairing code from the banner.
    std::string waitUntilListening();
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 15s);
    void kill();

    std::string stdoutText();
    std::string stderrText();
    pid_t pid() const { return pid_; }

private:
    void pump(int fd, std::string& sink);

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::string stdout_, stderr_;
    std::thread outReader_, errReader_;
};

// One HTTP request to port 6969 of `host`, answered within 5 s; returns status code, headers and
// body (status 0: no answer). `headers` are added, or replace the default Host.
struct HttpAnswer {
    int status = 0;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> headers;
};
HttpAnswer httpGet(const std::string& target, const std::string& host = "127.0.0.1", const std::string& method = "GET",
                   const std::map<std::string, std::string>& headers = {});

}  // namespace quorbit::test
