#include "session/session.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/serial_executor.hpp"
#include "core/status.hpp"
#include "protocol/command_handler.hpp"

namespace quorbit {

namespace {

using Clock = std::chrono::steady_clock;

bool hasRoom(size_t waiting, size_t size) {
    return waiting <= kOutgoingQueueLowMark || waiting + size <= kOutgoingQueueLimit;
}

}  // namespace

std::shared_ptr<Session> Session::create(Platform& platform, PTYManager& ptyManager) {
    return std::make_shared<Session>(Passkey{}, platform, ptyManager);
}

Session::Session(Passkey, Platform& platform, PTYManager& ptyManager)
    : platform_(platform), ptyManager_(ptyManager) {}

// The handler first: it ends the mirror, whose frames go through the executor's owner.
Session::~Session() {
    handler_.reset();
    executor_.reset();
}

void Session::attach(std::shared_ptr<MessageChannel> channel) {
    std::weak_ptr<Session> weak = weak_from_this();
    channel->onDrained([weak] {
        if (auto self = weak.lock()) self->roomMade();
    });
    {
        std::lock_guard lock(channelMu_);
        attached_.push_back(channel.get());
        channel_ = std::move(channel);
    }
    statusValues().addConnectedClients(1);
}

void Session::detach(const MessageChannel& channel) {
    bool counted = false, gone = false;
    {
        std::lock_guard lock(channelMu_);
        if (channel_.get() == &channel) channel_ = nullptr;
        auto found = std::find(attached_.begin(), attached_.end(), &channel);
        if (found != attached_.end()) {
            attached_.erase(found);
            counted = true;
            gone = attached_.empty();
        }
    }
    if (counted) statusValues().addConnectedClients(-1);
    roomMade();
    // After the commands already queued; a channel attached meanwhile queues its own after this.
    if (gone && commandsRunning_) executor_->post([self = shared_from_this()] { self->handler_->phoneGone(); });
}

std::shared_ptr<MessageChannel> Session::currentChannel() const {
    std::lock_guard lock(channelMu_);
    return channel_;
}

void Session::receive(std::string bytes, std::function<void()> handled) {
    std::call_once(commandsStarted_, [this] {
        std::weak_ptr<Session> weak = weak_from_this();
        // Terminal sessions keep this function after the phone has gone; it then sends nothing.
        auto send = SendFunc::delivering([weak](std::string message, WhenFull whenFull) {
            auto self = weak.lock();
            return self && self->deliver(std::move(message), whenFull);
        });
        handler_ = std::make_unique<CommandHandler>(platform_, ptyManager_, std::move(send));
        executor_ = std::make_unique<SerialExecutor>();
        commandsRunning_ = true;
    });
    executor_->post([self = shared_from_this(), bytes = std::move(bytes), handled = std::move(handled)] {
        self->handler_->HandleMessage(bytes);
        if (handled) handled();
    });
}

bool Session::deliver(std::string message, WhenFull whenFull) {
    auto channel = currentChannel();
    if (!channel || !channel->isOpen()) return false;
    bool full = !hasRoom(channel->bytesWaiting(), message.size());
    if (full && (whenFull == WhenFull::Skip || !waitForRoom(*channel, message.size()))) return false;
    channel->send(std::move(message), channel->replyFrame());
    return true;
}

// Waits while the queue is full and the phone takes something now and then; the channel's report
// of bytes taken wakes it, nothing polls. No lock is held while the channel is asked: a data
// channel's answer comes from the library's own thread.
bool Session::waitForRoom(MessageChannel& channel, size_t size) {
    ++waitingForRoom_;
    size_t lowest = SIZE_MAX;
    auto progress = Clock::now();
    bool stalled = false;
    while (true) {
        std::uint64_t seen;
        {
            std::lock_guard lock(roomMu_);
            seen = roomMade_;
        }
        size_t waiting = channel.bytesWaiting();
        if (!channel.isOpen() || hasRoom(waiting, size)) break;
        if (waiting < lowest) {
            lowest = waiting;
            progress = Clock::now();
        } else if (Clock::now() - progress > kStalledPhoneLimit) {
            stalled = true;
            break;
        }
        std::unique_lock lock(roomMu_);
        room_.wait_until(lock, progress + kStalledPhoneLimit, [&] { return roomMade_ != seen; });
    }
    --waitingForRoom_;
    if (stalled) {
        logf("{} took nothing for {}; closing the connection", channel.peerLabel(), formatDuration(kStalledPhoneLimit));
        channel.close();
        return false;
    }
    return channel.isOpen();
}

void Session::roomMade() {
    if (waitingForRoom_ == 0) return;
    {
        std::lock_guard lock(roomMu_);
        ++roomMade_;
    }
    room_.notify_all();
}

}  // namespace quorbit
