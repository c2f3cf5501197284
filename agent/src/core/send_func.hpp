#pragma once
// How commands and terminal readers reach the phone they serve, whatever the road: a copyable
// handle, callable from any thread, that costs one reference count to copy. Replies are encoded
// here, terminal output in one pass.
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/frame.hpp"
#include "core/json.hpp"

namespace quorbit {

// What a producer does when the phone's outgoing queue is full.
enum class WhenFull {
    Wait,   // until there is room: nothing the phone must see is ever lost
    Skip,   // drop this message: a newer one (the next mirror frame) replaces it
    Queue,  // queue it past the bound; the producer, which must not block, pauses itself (roomOrLater)
};

class SendFunc {
public:
    // Takes one encoded message; false when it was not queued (skipped, or the phone is gone).
    using Deliver = std::function<bool(std::string message, WhenFull whenFull, Frame frame)>;
    // Takes each reply as a value, for callers that look at them (tests, recorders).
    using Observe = std::function<void(const JsonMap& reply)>;
    // True when the phone's queue has room now; otherwise false, and `resume` is called once, from
    // any thread, when room is made or the phone has gone.
    using AwaitRoom = std::function<bool(std::function<void()> resume)>;

    SendFunc() = default;
    template <class F>
        requires std::invocable<F&, const JsonMap&> && (!std::same_as<std::decay_t<F>, SendFunc>)
    SendFunc(F observe) : ends_(std::make_shared<const Ends>(Ends{{}, {}, std::move(observe)})) {}
    static SendFunc delivering(Deliver deliver, AwaitRoom awaitRoom);

    explicit operator bool() const { return ends_ && (ends_->deliver || ends_->observe); }

    // Waits for room; a lost phone loses the reply.
    void operator()(const JsonMap& reply) const;
    // Skipped when the queue is full; true when queued.
    bool offer(const JsonMap& reply) const;
    // Queued past the bound, for producers that pause themselves instead of waiting.
    void queue(const JsonMap& reply) const;
    // {"data": text, "session_id": id, "type": "pty_output"}, queued past the bound.
    void output(std::string_view sessionID, std::string_view text) const;
    // One message of raw bytes (a piece of a file), waiting for room; false when the phone has
    // gone. A function that only observes sees {"data": bytes, "type": "bytes"}.
    bool bytes(std::string piece) const;
    // See AwaitRoom; always true for a function that only observes.
    bool roomOrLater(std::function<void()> resume) const;

private:
    bool send(const JsonMap& reply, WhenFull whenFull) const;

    struct Ends {
        Deliver deliver;
        AwaitRoom awaitRoom;
        Observe observe;
    };
    std::shared_ptr<const Ends> ends_;
};

}  // namespace quorbit
