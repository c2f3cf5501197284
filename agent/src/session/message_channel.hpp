#pragma once
// One road's way to one phone: a LAN WebSocket or a data channel. A Session never knows which.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "core/frame.hpp"

namespace quorbit {

// The outgoing queue's bound: past it, terminal readers and replies wait and mirror frames are
// skipped. A message larger than the bound still goes once the queue has fallen to the low mark:
// every channel reports the moment its queue falls to that mark, so a waiter needs no polling.
inline constexpr size_t kOutgoingQueueLimit = 64 * 1024;
inline constexpr size_t kOutgoingQueueLowMark = 16 * 1024;

class MessageChannel {
public:
    virtual ~MessageChannel() = default;

    // Queues one whole message and returns at once; a closed channel drops it. Any thread.
    virtual void send(std::string message, Frame frame) = 0;
    // Ends the channel; what is still queued is lost.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The phone's address or the channel's label, for the log.
    virtual std::string peerLabel() const = 0;
    // Bytes handed to send and not yet taken by the network.
    virtual size_t bytesWaiting() const = 0;
    // How this road carries the protocol's replies.
    virtual Frame replyFrame() const = 0;

    // Called, from any thread, when the channel closed and at least whenever bytes waiting fell to
    // the session's low mark or below; set by the session that takes the channel. It must not call
    // back into the channel.
    void onDrained(std::function<void()> drained) {
        std::lock_guard lock(drainedMu_);
        drained_ = std::move(drained);
    }

protected:
    void drained() const {
        std::lock_guard lock(drainedMu_);
        if (drained_) drained_();
    }

private:
    mutable std::mutex drainedMu_;
    std::function<void()> drained_;
};

}  // namespace quorbit
