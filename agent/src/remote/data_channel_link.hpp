#pragma once
// One data channel that the phone opened. The library's callbacks only hand events over: open,
// each message and close run in order on the channel's own serial executor, never on the
// library's threads, so a long command does not stall the stack.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <rtc/rtc.hpp>

#include "core/error.hpp"
#include "core/serial_executor.hpp"

namespace quorbit {

class DataChannelLink;

struct DataChannelEvents {
    std::function<void(const std::shared_ptr<DataChannelLink>&)> opened;
    std::function<void(std::string bytes)> message;
    std::function<void(const std::shared_ptr<DataChannelLink>&)> closed;
};

class DataChannelLink : public std::enable_shared_from_this<DataChannelLink> {
public:
    static std::shared_ptr<DataChannelLink> attach(std::shared_ptr<rtc::DataChannel> channel, DataChannelEvents events);
    ~DataChannelLink();
    DataChannelLink(const DataChannelLink&) = delete;
    DataChannelLink& operator=(const DataChannelLink&) = delete;

    const std::string& label() const { return label_; }
    bool isOpen() const;

    // Sends one binary message. A message larger than the peer accepts (as its offer announced,
    // 64 KiB when it did not) is refused. While the channel's send buffer is full the caller waits, as a LAN
    // writer waits for its socket.
    Status send(std::string_view bytes);

    // Closes the channel and reports it closed now, not when the library gets round to it.
    void close();

private:
    DataChannelLink(std::shared_ptr<rtc::DataChannel> channel, DataChannelEvents events);

    void onOpen();
    void onClosed();
    void onMessage(std::string bytes);

    std::shared_ptr<rtc::DataChannel> channel_;
    DataChannelEvents events_;
    std::string label_;
    std::atomic<bool> openSeen_{false}, closeSeen_{false};
    std::mutex sendMu_;
    std::condition_variable bufferDrained_;
    SerialExecutor executor_;
};

}  // namespace quorbit
