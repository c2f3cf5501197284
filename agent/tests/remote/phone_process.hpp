#pragma once
// The test phone (phone.py, a real WebRTC peer) as a child process: commands in, events out.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quorbit::test {

using namespace std::chrono_literals;

struct PhoneEvent {
    std::string event;  // open, close, message, error
    int conn = -1;
    bool binary = false;
    size_t size = 0;
    std::string data;
};

class PhoneProcess {
public:
    // `launcher` runs in front of the phone's Python (for example a namespace tool).
    explicit PhoneProcess(std::vector<std::string> launcher = {});
    ~PhoneProcess();

    // A new peer connection whose offer announces `maxMessageSize`; with `iceFromServer` it uses the
    // ICE servers of the server's "ready" message.
    void connect(const std::string& signalingURL, size_t maxMessageSize = 262144, bool iceFromServer = false);
    void send(const std::string& text, bool binary = false);
    void closeConnection();

    // The next event not yet taken that matches; nothing when time runs out.
    std::optional<PhoneEvent> waitFor(const std::string& event, int conn, std::chrono::milliseconds timeout = 20s);
    // The next message on `conn` whose data contains `needle`.
    std::optional<PhoneEvent> waitForMessage(int conn, const std::string& needle, std::chrono::milliseconds timeout = 20s);

private:
    void command(const std::string& json);
    std::optional<PhoneEvent> take(auto matches, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int in_ = -1;
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::optional<PhoneEvent>> events_;  // taken ones become empty
    std::thread reader_;
};

}  // namespace quorbit::test
