#include "remote/data_channel_link.hpp"

#include <chrono>

namespace quorbit {

namespace {

// Above this much unsent data a sender waits: the library's queue has no bound of its own, and
// a download must not pile up in it.
constexpr size_t kSendBufferHighWater = 1 << 20;
constexpr size_t kSendBufferLowWater = kSendBufferHighWater / 4;

}  // namespace

std::shared_ptr<DataChannelLink> DataChannelLink::attach(std::shared_ptr<rtc::DataChannel> channel,
                                                         DataChannelEvents events) {
    std::shared_ptr<DataChannelLink> link(new DataChannelLink(std::move(channel), std::move(events)));
    std::weak_ptr<DataChannelLink> weak = link;
    auto& dc = *link->channel_;
    dc.setBufferedAmountLowThreshold(kSendBufferLowWater);
    dc.onBufferedAmountLow([weak] {
        if (auto self = weak.lock()) self->bufferDrained_.notify_all();
    });
    // The library keeps an event that came before its callback and delivers it on registration:
    // a channel the phone opened is usually open already.
    dc.onOpen([weak] {
        if (auto self = weak.lock()) self->onOpen();
    });
    dc.onMessage(
        [weak](rtc::binary bytes) {
            if (auto self = weak.lock()) self->onMessage(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        },
        [weak](rtc::string text) {
            if (auto self = weak.lock()) self->onMessage(std::move(text));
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

bool DataChannelLink::isOpen() const { return channel_->isOpen(); }

void DataChannelLink::onOpen() {
    if (openSeen_.exchange(true)) return;
    executor_.post([self = shared_from_this()] { self->events_.opened(self); });
}

void DataChannelLink::onClosed() {
    if (closeSeen_.exchange(true)) return;
    {
        std::lock_guard lock(sendMu_);  // a sender between its check and its wait still hears this
    }
    bufferDrained_.notify_all();
    executor_.post([self = shared_from_this()] { self->events_.closed(self); });
}

void DataChannelLink::close() {
    channel_->close();
    onClosed();
}

void DataChannelLink::onMessage(std::string bytes) {
    executor_.post([self = shared_from_this(), bytes = std::move(bytes)]() mutable { self->events_.message(std::move(bytes)); });
}

Status DataChannelLink::send(std::string_view bytes) {
    if (size_t limit = channel_->maxMessageSize(); bytes.size() > limit)
        return fail("message of {} bytes exceeds the peer's maximum of {} bytes", bytes.size(), limit);
    std::unique_lock lock(sendMu_);
    while (isOpen() && channel_->bufferedAmount() > kSendBufferHighWater)
        bufferDrained_.wait_for(lock, std::chrono::milliseconds(20));
    if (!isOpen()) return fail("data channel is not open");
    try {
        channel_->send(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    } catch (const std::exception& error) {
        return fail("data channel refused the message: {}", error.what());
    }
    return ok;
}

}  // namespace quorbit
