#pragma once
// A small signaling server for the tests, on loopback: the agent connects at /ws/device, the test
// phone at /ws/phone; offers and candidates are relayed between them, and the test can send the
// device anything, watch what it sends, and drop it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quorbit::test {

using namespace std::chrono_literals;

struct SignalingServerOptions {
    std::string address = "127.0.0.1";
    std::optional<std::string> registeredCode;  // sent to every device that connects
    bool ping = true;                            // every second; without pings the agent's read deadline passes
    std::string pingPayload = "are-you-there";   // the server's choice; the agent's pong must echo it
};

class SignalingServer {
public:
    explicit SignalingServer(SignalingServerOptions options = {});
    ~SignalingServer();

    unsigned short port() const { return port_; }
    std::string baseURL() const;  // http://address:port, as a user would configure it
    std::string phoneURL() const;

    // The request target of the next device connection (path and query).
    std::optional<std::string> waitForDevice(std::chrono::milliseconds timeout = 15s);
    // The next message the device sent whose text contains `needle`.
    std::optional<std::string> waitForDeviceMessage(const std::string& needle, std::chrono::milliseconds timeout = 15s);
    void sendToDevice(const std::string& text);
    void dropDevice();  // closes the socket, no close message
    // Closes the device's connection with a close frame of `status`; true when the device answered
    // with its own close frame within the time.
    bool closeDevice(int status, std::chrono::milliseconds timeout = 10s);
    int pongsWithPayload();  // pongs that echoed the server's ping payload

    struct Session;

private:
    friend struct Session;
    void accept();
    void onDeviceMessage(const std::string& text);
    void onPhoneMessage(const std::string& text);

    SignalingServerOptions options_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<std::string> deviceTargets_;
    std::vector<std::string> deviceMessages_;
    size_t deviceMessagesSeen_ = 0;
    std::shared_ptr<Session> device_, phone_;
    int pongs_ = 0;
    std::optional<bool> deviceCloseAnswered_;
    std::thread thread_;
};

}  // namespace quorbit::test
