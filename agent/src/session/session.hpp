#pragma once
// One paired phone, whatever road it came by: its commands (run one at a time, in order, off
// the roads' threads), its outgoing queue and its place in the status values. A road hands it a
// channel and the bytes that arrive; it keeps nothing else of the phone.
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
#include "platform/platform.hpp"
#include "session/message_channel.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

class CommandHandler;
class SerialExecutor;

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

    // Runs the command in `bytes` after those before it, then calls `handled` (on the command
    // thread): a road reads its next message then.
    void receive(std::string bytes, std::function<void()> handled = nullptr);

    // Queues one encoded message on the current channel; see WhenFull. False when not queued.
    bool deliver(std::string message, WhenFull whenFull);

private:
    struct Passkey {};

public:
    Session(Passkey, Platform& platform, PTYManager& ptyManager);

private:
    std::shared_ptr<MessageChannel> currentChannel() const;
    bool waitForRoom(MessageChannel& channel, size_t size);
    void roomMade();

    Platform& platform_;
    PTYManager& ptyManager_;
    mutable std::mutex channelMu_;  // guards channel_ and attached_
    std::shared_ptr<MessageChannel> channel_;
    std::vector<const MessageChannel*> attached_;  // each counts as a connected client
    std::mutex roomMu_;  // guards roomMade_, for waiting on room_
    std::condition_variable room_;
    std::uint64_t roomMade_ = 0;  // counts the channel's reports of bytes taken
    std::atomic<int> waitingForRoom_{0};
    // Made with the first command: a connection that never pairs costs no thread.
    std::once_flag commandsStarted_;
    std::unique_ptr<CommandHandler> handler_;
    std::unique_ptr<SerialExecutor> executor_;
    std::atomic<bool> commandsRunning_{false};  // handler_ and executor_ are set, for other threads
};

}  // namespace quorbit
