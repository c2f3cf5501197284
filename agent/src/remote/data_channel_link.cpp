#include "remote/data_channel_link.hpp"

#include <chrono>

namespace quorbit {

namespace {

// Above this much unsent data a sender waits; the library closes a channel whose buffer
// overflows (16 MiB), and a download must not get there.
constexpr uint64_t kSendBufferHighWater = 1 << 20;

}  // namespace

std::shared_ptr<DataChannelLink> DataChannelLink::attach(rtc::scoped_refptr<webrtc::DataChannelInterface> channel,
                                                         rtc::scoped_refptr<webrtc::SctpTransportInterface> transport,
                                                         DataChannelEvents events) {
    std::shared_ptr<DataChannelLink> link(new DataChannelLink(std::move(channel), std::move(transport), std::move(events)));
    link->channel_->RegisterObserver(link.get());
    link->OnStateChange();  // it may have opened before anyone listened
    return link;
}

DataChannelLink::DataChannelLink(rtc::scoped_refptr<webrtc::DataChannelInterface> channel,
                                 rtc::scoped_refptr<webrtc::SctpTransportInterface> transport, DataChannelEvents events)
    : channel_(std::move(channel)), transport_(std::move(transport)), events_(std::move(events)),
      label_(channel_->label()) {}

DataChannelLink::~DataChannelLink() { channel_->UnregisterObserver(); }

bool DataChannelLink::isOpen() const { return channel_->state() == webrtc::DataChannelInterface::kOpen; }

void DataChannelLink::OnStateChange() {
    auto state = channel_->state();
    auto self = weak_from_this().lock();  // empty while the link is being destroyed
    if (!self) return;
    if (state == webrtc::DataChannelInterface::kOpen && !openSeen_) {
        openSeen_ = true;
        // The peer's limit is known once the association is up, before any channel opens.
        if (transport_) {
            if (auto limit = transport_->Information().MaxMessageSize()) peerMaxMessageSize_ = size_t(*limit);
        }
        executor_.post([self] { self->events_.opened(self); });
    } else if (state == webrtc::DataChannelInterface::kClosed && !closeSeen_) {
        closeSeen_ = true;
        bufferDrained_.notify_all();
        executor_.post([self] { self->events_.closed(self); });
    }
}

void DataChannelLink::OnMessage(const webrtc::DataBuffer& buffer) {
    auto self = weak_from_this().lock();
    if (!self) return;
    std::string bytes(buffer.data.data<char>(), buffer.data.size());
    executor_.post([self, bytes = std::move(bytes)]() mutable { self->events_.message(std::move(bytes)); });
}

void DataChannelLink::OnBufferedAmountChange(uint64_t) { bufferDrained_.notify_all(); }

Status DataChannelLink::send(std::string_view bytes) {
    size_t limit = peerMaxMessageSize_;
    if (limit != 0 && bytes.size() > limit)
        return fail("message of {} bytes exceeds the peer's maximum of {} bytes", bytes.size(), limit);
    std::unique_lock lock(sendMu_);
    while (isOpen() && channel_->buffered_amount() > kSendBufferHighWater)
        bufferDrained_.wait_for(lock, std::chrono::milliseconds(20));
    if (!isOpen()) return fail("data channel is not open");
    if (!channel_->Send(webrtc::DataBuffer(rtc::CopyOnWriteBuffer(bytes.data(), bytes.size()), true)))
        return fail("data channel refused the message");
    return ok;
}

}  // namespace quorbit
