#include "remote/data_channel_link.hpp"

#include "core/json_parse.hpp"
#include "core/log.hpp"

namespace quorbit {

namespace {

// The reply's type for the log: a text bare, anything else as JSON, "<nil>" when there is none.
std::string replyType(std::string_view message) {
    auto value = parseJson(message);
    if (!value || !value->is<JsonMap>()) return "<nil>";
    const auto& reply = value->as<JsonMap>();
    auto type = reply.find("type");
    if (type == reply.end()) return "<nil>";
    if (type->second.is<std::string>()) return type->second.as<std::string>();
    return encodeJson(type->second);
}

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
        drained();
        executor_.post([self] { self->events_.closed(self); });
    }
}

void DataChannelLink::OnMessage(const webrtc::DataBuffer& buffer) {
    auto self = weak_from_this().lock();
    if (!self) return;
    std::string bytes(buffer.data.data<char>(), buffer.data.size());
    executor_.post([self, bytes = std::move(bytes)]() mutable { self->events_.message(std::move(bytes)); });
}

void DataChannelLink::OnBufferedAmountChange(uint64_t) { drained(); }

size_t DataChannelLink::bytesWaiting() const { return size_t(channel_->buffered_amount()); }

void DataChannelLink::close() { channel_->Close(); }

void DataChannelLink::send(std::string message, Frame frame) {
    auto failed = [&](const std::string& reason) {
        if (isOpen())
            logf("[WEBRTC] data channel send failed ({} bytes, type={}): {}", message.size(), replyType(message),
                 reason);
    };
    size_t limit = peerMaxMessageSize_;
    if (limit != 0 && message.size() > limit) {
        failed(fmt::format("message of {} bytes exceeds the peer's maximum of {} bytes", message.size(), limit));
        return;
    }
    if (!isOpen()) return;
    rtc::CopyOnWriteBuffer bytes(message.data(), message.size());
    if (!channel_->Send(webrtc::DataBuffer(std::move(bytes), frame == Frame::Binary)))
        failed("data channel refused the message");
}

}  // namespace quorbit
