#pragma once
// One data channel that the phone opened: the remote road's MessageChannel. The library's
// callbacks only hand events over: open, each message and close run in order on the channel's
// own serial queue, never on the library's threads, so a long command does not stall the stack.
// The next message is taken from the library only once the session has handled the last.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <rtc/rtc.hpp>

#include "core/serial_queue.hpp"
#include "session/message_channel.hpp"

namespace quorbit {

class DataChannelLink;

struct DataChannelEvents {
    std::function<void(const std::shared_ptr<DataChannelLink>&)> opened;
    // `handled` is called once the message has been handled: the next is taken then.
    std::function<void(std::string bytes, std::function<void()> handled)> message;
    std::function<void(const std::shared_ptr<DataChannelLink>&)> closed;
};

class DataChannelLink : public MessageChannel, public std::enable_shared_from_this<DataChannelLink> {
public:
    static std::shared_ptr<DataChannelLink> attach(std::shared_ptr<rtc::DataChannel> channel, DataChannelEvents events);
    ~DataChannelLink() override;
    DataChannelLink(const DataChannelLink&) = delete;
    DataChannelLink& operator=(const DataChannelLink&) = delete;

    const std::string& label() const { return label_; }

    // A message larger than the peer accepts (as its offer announced, 64 KiB when it did not) is
    // dropped and logged: the library would refuse it.
    void send(std::string message, Frame frame) override;
    // Closes the channel and reports it closed now, not when the library gets round to it.
    void close() override;
    bool isOpen() const override;
    std::string peerLabel() const override { return label_; }
    size_t bytesWaiting() const override;
    Frame replyFrame() const override { return Frame::Binary; }

private:
    DataChannelLink(std::shared_ptr<rtc::DataChannel> channel, DataChannelEvents events);

    void onOpen();
    void onClosed();
    void takeNext();

    std::shared_ptr<rtc::DataChannel> channel_;
    DataChannelEvents events_;
    std::string label_;
    std::atomic<bool> openSeen_{false}, closeSeen_{false};
    std::mutex takeMu_;
    bool taking_ = false;  // a message is with the session; guarded by takeMu_
    SerialQueue eventQueue_;
};

}  // namespace quorbit
