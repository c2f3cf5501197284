#include "remote/data_channel_link.hpp"

#include <optional>
#include <type_traits>
#include <variant>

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

std::shared_ptr<DataChannelLink> DataChannelLink::attach(std::shared_ptr<rtc::DataChannel> channel,
                                                         DataChannelEvents events) {
    std::shared_ptr<DataChannelLink> link(new DataChannelLink(std::move(channel), std::move(events)));
    std::weak_ptr<DataChannelLink> weak = link;
    auto& dc = *link->channel_;
    // The library reports when its queue falls to the threshold: the session waits on that.
    dc.setBufferedAmountLowThreshold(kOutgoingQueueLowMark);
    dc.onBufferedAmountLow([weak] {
        if (auto self = weak.lock()) self->drained();
    });
    // The library keeps an event that came before its callback and delivers it on registration:
    // a channel the phone opened is usually open already.
    dc.onOpen([weak] {
        if (auto self = weak.lock()) self->onOpen();
    });
    // Messages stay in the library's bounded queue until the session has handled the one before:
    // the phone's sending is held back as on the LAN.
    dc.onAvailable([weak] {
        if (auto self = weak.lock()) self->takeNext();
    });
    dc.onClosed([weak] {
        if (auto self = weak.lock()) self->onClosed();
    });
    if (dc.isOpen()) link->onOpen();
    return link;
}

DataChannelLink::DataChannelLink(std::shared_ptr<rtc::DataChannel> channel, DataChannelEvents events)
    : channel_(std::move(channel)), events_(std::move(events)), label_(channel_->label()) {}

DataChannelLink::~DataChannelLink() { channel_->resetCallbacks(); }

bool DataChannelLink::isOpen() const { return !closeSeen_ && channel_->isOpen(); }

size_t DataChannelLink::bytesWaiting() const { return channel_->bufferedAmount(); }

void DataChannelLink::onOpen() {
    if (openSeen_.exchange(true)) return;
    eventQueue_.post([self = shared_from_this()] { self->events_.opened(self); });
}

void DataChannelLink::onClosed() {
    if (closeSeen_.exchange(true)) return;
    drained();  // a sender waiting for room stops waiting
    eventQueue_.post([self = shared_from_this()] { self->events_.closed(self); });
}

void DataChannelLink::close() {
    channel_->close();
    onClosed();
}

// The lock makes "nothing to take" and "a message came" exclusive: the library reports a message
// after queueing it, so a report that finds `taking_` false also finds the message.
void DataChannelLink::takeNext() {
    std::optional<rtc::message_variant> message;
    {
        std::lock_guard lock(takeMu_);
        if (taking_) return;
        message = channel_->receive();
        if (!message) return;
        taking_ = true;
    }
    std::string bytes = std::visit(
        [](auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, rtc::string>) return std::move(value);
            else return std::string(reinterpret_cast<const char*>(value.data()), value.size());
        },
        *message);
    eventQueue_.post([self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        self->events_.message(std::move(bytes), [self] {
            {
                std::lock_guard lock(self->takeMu_);
                self->taking_ = false;
            }
            self->takeNext();
        });
    });
}

void DataChannelLink::send(std::string message, Frame frame) {
    auto failed = [&](const std::string& reason) {
        if (isOpen())
            logf("[WEBRTC] data channel send failed ({} bytes, type={}): {}", message.size(), replyType(message), reason);
    };
    if (size_t limit = channel_->maxMessageSize(); message.size() > limit) {
        failed(fmt::format("message of {} bytes exceeds the peer's maximum of {} bytes", message.size(), limit));
        return;
    }
    if (!isOpen()) return;
    try {
        // Kept whole for the log line below, should the library refuse it.
        if (frame == Frame::Text) channel_->send(rtc::string(message));
        else channel_->send(reinterpret_cast<const std::byte*>(message.data()), message.size());
    } catch (const std::exception& error) {
        failed(fmt::format("data channel refused the message: {}", error.what()));
    }
}

}  // namespace quorbit
