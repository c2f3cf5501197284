#pragma once
// One paired phone, whatever road it came by: its commands (run one at a time, in order), its
// outgoing queue and its place in the status values. A road hands it a channel and the bytes that
// arrive; it keeps nothing else of the phone. A small command that never blocks runs at once on
// the road's thread when nothing of the phone waits ahead of it; the rest run on the blocking pool.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/send_func.hpp"
#include "session/message_channel.hpp"

namespace quorbit {

class CommandHandler;
class PTYManager;
class SerialQueue;
struct Platform;
class Session;

// How a road gets a Session for a phone that paired, knowing nothing of what the Session reaches.
using SessionFactory = std::function<std::shared_ptr<Session>()>;

// A phone that takes nothing for this long while its queue is full is cut off: the output stays
// in the terminal's scrollback for when it comes back.
inline constexpr std::chrono::seconds kStalledPhoneLimit{60};

class Session : public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> create(Platform& platform, PTYManager& ptyManager);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The channel the phone uses from now on; it counts as a connected client until detached.
    // Status rule, the same on every road: each open channel counts once, and the client name
    // outlives the channel (it names the last identified phone).
    void attach(std::shared_ptr<MessageChannel> channel);
    // The channel has ended (called once per channel; a channel never attached is not counted).
    void detach(const MessageChannel& channel);

    // Runs the command in `bytes` after those before it, then calls `handled` (on the thread
    // that ran it): a road reads its next message then. A binary message goes to the command
    // that expects bytes.
    void receive(std::string bytes, std::function<void()> handled = nullptr, Frame frame = Frame::Text);

    // Queues one message on the current channel; see WhenFull. False when not queued.
    bool deliver(std::string message, WhenFull whenFull, Frame frame = Frame::Text);

private:
    struct Passkey {};

public:
    Session(Passkey, Platform& platform, PTYManager& ptyManager);

private:
    std::shared_ptr<MessageChannel> currentChannel() const;
    bool waitForRoom(MessageChannel& channel, size_t size);
    // True when the queue has room; else `resume` runs once room is made or the phone has gone.
    bool roomOrLater(std::function<void()> resume);
    void resumePaused();
    void watchForStall(const std::shared_ptr<MessageChannel>& channel);
    void roomMade();

    Platform& platform_;
    PTYManager& ptyManager_;
    mutable std::mutex channelMu_;  // guards channel_ and attached_
    std::shared_ptr<MessageChannel> channel_;
    std::vector<const MessageChannel*> attached_;  // each counts as a connected client
    std::mutex roomMu_;  // guards what follows up to waitingForRoom_, for waiting on room_
    std::condition_variable room_;
    std::uint64_t roomMade_ = 0;  // counts the channel's reports of bytes taken
    std::chrono::steady_clock::time_point lastRoomMade_ = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> paused_;  // producers to resume when room is made
    bool watchingStall_ = false;
    std::atomic<int> waitingForRoom_{0};  // blocked senders and paused producers
    // Made with the first command.
    std::once_flag commandsStarted_;
    std::unique_ptr<CommandHandler> handler_;
    std::unique_ptr<SerialQueue> commands_;
    std::atomic<bool> commandsRunning_{false};  // handler_ and commands_ are set, for other threads
};

}  // namespace quorbit
