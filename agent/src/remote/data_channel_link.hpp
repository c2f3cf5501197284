#pragma once
// One data channel that the phone opened: the remote road's MessageChannel. The library's
// callbacks only hand events over: open, each message and close run in order on the channel's
// own serial executor, never on the library's thread, so a long command does not stall the stack.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <api/data_channel_interface.h>
#include <api/sctp_transport_interface.h>

#include "core/error.hpp"
#include "core/serial_executor.hpp"
#include "session/message_channel.hpp"

namespace quorbit {

class DataChannelLink;

struct DataChannelEvents {
    std::function<void(const std::shared_ptr<DataChannelLink>&)> opened;
    std::function<void(std::string bytes)> message;
    std::function<void(const std::shared_ptr<DataChannelLink>&)> closed;
};

class DataChannelLink : public MessageChannel,
                        public webrtc::DataChannelObserver,
                        public std::enable_shared_from_this<DataChannelLink> {
public:
    // Call on the library's signaling thread (from the new-channel callback).
    static std::shared_ptr<DataChannelLink> attach(rtc::scoped_refptr<webrtc::DataChannelInterface> channel,
                                                   rtc::scoped_refptr<webrtc::SctpTransportInterface> transport,
                                                   DataChannelEvents events);
    ~DataChannelLink() override;

    const std::string& label() const { return label_; }

    // A message larger than the peer accepts is dropped
    // and logged: the library would close the channel over it.
    void send(std::string message, Frame frame) override;
    void close() override;
    bool isOpen() const override;
    std::string peerLabel() const override { return label_; }
    size_t bytesWaiting() const override;
    Frame replyFrame() const override { return Frame::Binary; }

private:
    DataChannelLink(rtc::scoped_refptr<webrtc::DataChannelInterface> channel,
                    rtc::scoped_refptr<webrtc::SctpTransportInterface> transport, DataChannelEvents events);

    void OnStateChange() override;
    void OnMessage(const webrtc::DataBuffer& buffer) override;
    void OnBufferedAmountChange(uint64_t) override;

    rtc::scoped_refptr<webrtc::DataChannelInterface> channel_;
    rtc::scoped_refptr<webrtc::SctpTransportInterface> transport_;
    DataChannelEvents events_;
    std::string label_;
    bool openSeen_ = false, closeSeen_ = false;  // library thread only
    std::atomic<size_t> peerMaxMessageSize_{0};   // 0: the peer announced none
    SerialExecutor executor_;
};

}  // namespace quorbit
