#include "session/session.hpp"

#include <algorithm>

#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "core/serial_queue.hpp"
#include "core/status.hpp"
#include "protocol/command_handler.hpp"

namespace quorbit {

namespace {

using Clock = std::chrono::steady_clock;

// Larger messages are decoded on the pool: decoding them would hold up the road's thread.
constexpr size_t kDecodedAtOnceLimit = 4096;

// Set while a command runs on a road's thread: its replies never wait for room, since that thread
// is the one that drains the queue. Such a command sends little.
thread_local bool runningAtOnce = false;

bool hasRoom(size_t waiting, size_t size) {
    return waiting <= kOutgoingQueueLowMark || waiting + size <= kOutgoingQueueLimit;
}

}  // namespace

std::shared_ptr<Session> Session::create(Platform& platform, PTYManager& ptyManager) {
    return std::make_shared<Session>(Passkey{}, platform, ptyManager);
}

Session::Session(Passkey, Platform& platform, PTYManager& ptyManager)
    : platform_(platform), ptyManager_(ptyManager) {}

// The handler first: it ends the mirror, whose frames go through the queue's owner.
Session::~Session() {
    handler_.reset();
    commands_.reset();
    resumePaused();  // paused producers go on, sending to nobody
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
    if (gone && commandsRunning_) commands_->post([self = shared_from_this()] { self->handler_->phoneGone(); });
}

std::shared_ptr<MessageChannel> Session::currentChannel() const {
    std::lock_guard lock(channelMu_);
    return channel_;
}

void Session::receive(std::string bytes, std::function<void()> handled, Frame frame) {
    std::call_once(commandsStarted_, [this] {
        std::weak_ptr<Session> weak = weak_from_this();
        // Terminal sessions keep this function after the phone has gone; it then sends nothing.
        auto send = SendFunc::delivering(
            [weak](std::string message, WhenFull whenFull, Frame frame) {
                auto self = weak.lock();
                return self && self->deliver(std::move(message), whenFull, frame);
            },
            [weak](std::function<void()> resume) {
                auto self = weak.lock();
                return !self || self->roomOrLater(std::move(resume));
            });
        handler_ = std::make_unique<CommandHandler>(platform_, ptyManager_, std::move(send));
        commands_ = std::make_unique<SerialQueue>();
        commandsRunning_ = true;
    });
    auto finish = [handled = std::move(handled)] {
        if (handled) handled();
    };
    if (frame == Frame::Binary) {
        commands_->post([self = shared_from_this(), bytes = std::move(bytes), finish]() mutable {
            self->handler_->HandleBytes(std::move(bytes));
            finish();
        });
        return;
    }
    if (bytes.size() <= kDecodedAtOnceLimit) {
        std::optional<PendingCommand> pending;
        bool ran = commands_->runNowIfIdle([&] {
            LogBatch batch;
            runningAtOnce = true;
            pending = handler_->runIfQuick(bytes);
            runningAtOnce = false;
        });
        if (ran && !pending) return finish();
        if (ran) {
            commands_->post([self = shared_from_this(), command = std::move(*pending), finish]() mutable {
                self->handler_->run(command);
                finish();
            });
            return;
        }
    }
    commands_->post([self = shared_from_this(), bytes = std::move(bytes), finish] {
        self->handler_->HandleMessage(bytes);
        finish();
    });
}

bool Session::deliver(std::string message, WhenFull whenFull, Frame frame) {
    auto channel = currentChannel();
    if (!channel || !channel->isOpen()) return false;
    bool full = !hasRoom(channel->bytesWaiting(), message.size()) &&
                (whenFull == WhenFull::Skip || (whenFull == WhenFull::Wait && !runningAtOnce));
    if (full && (whenFull == WhenFull::Skip || !waitForRoom(*channel, message.size()))) return false;
    channel->send(std::move(message), frame == Frame::Binary ? Frame::Binary : channel->replyFrame());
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

bool Session::roomOrLater(std::function<void()> resume) {
    auto channel = currentChannel();
    auto roomNow = [&] { return !channel || !channel->isOpen() || hasRoom(channel->bytesWaiting(), 0); };
    if (roomNow()) return true;
    bool watch = false;
    {
        std::lock_guard lock(roomMu_);
        if (paused_.empty()) lastRoomMade_ = Clock::now();  // the stall clock starts with the pause
        paused_.push_back(std::move(resume));
        ++waitingForRoom_;
        watch = !watchingStall_;
        watchingStall_ = true;
    }
    if (watch) watchForStall(channel);
    // A report of room between the look above and the registration finds nobody to resume.
    if (roomNow()) resumePaused();
    return false;
}

void Session::resumePaused() {
    std::vector<std::function<void()>> paused;
    {
        std::lock_guard lock(roomMu_);
        paused.swap(paused_);
        waitingForRoom_ -= static_cast<int>(paused.size());
    }
    for (auto& resume : paused) resume();
}

// One timer at a time, while producers are paused: a phone that took nothing for the whole limit
// is cut off, as a waiting reply would cut it off.
void Session::watchForStall(const std::shared_ptr<MessageChannel>& channel) {
    Clock::time_point due;
    {
        std::lock_guard lock(roomMu_);
        due = lastRoomMade_ + kStalledPhoneLimit;
    }
    auto delay = std::max(due - Clock::now(), Clock::duration(std::chrono::milliseconds(1)));
    std::weak_ptr<Session> weak = weak_from_this();
    std::weak_ptr<MessageChannel> weakChannel = channel;
    DelayedWork::after(std::chrono::ceil<std::chrono::milliseconds>(delay), [weak, weakChannel] {
        auto self = weak.lock();
        if (!self) return;
        auto channel = weakChannel.lock();
        bool stalled = false, again = false;
        {
            std::lock_guard lock(self->roomMu_);
            if (!channel || self->paused_.empty()) {
                self->watchingStall_ = false;
                return;
            }
            stalled = Clock::now() - self->lastRoomMade_ >= kStalledPhoneLimit;
            again = !stalled;
            self->watchingStall_ = again;
        }
        if (again) return self->watchForStall(channel);
        logf("{} took nothing for {}; closing the connection", channel->peerLabel(), formatDuration(kStalledPhoneLimit));
        channel->close();
    });
}

void Session::roomMade() {
    if (waitingForRoom_ == 0) return;
    {
        std::lock_guard lock(roomMu_);
        ++roomMade_;
        lastRoomMade_ = Clock::now();
    }
    room_.notify_all();
    resumePaused();
}

}  // namespace quorbit
