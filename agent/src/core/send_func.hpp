#pragma once
// How commands and terminal readers reach the phone they serve, whatever the road: a copyable
// handle, callable from any thread. Replies are encoded here, terminal output in one pass.
#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace quorbit {

// What a producer does when the phone's outgoing queue is full.
enum class WhenFull {
    Wait,  // until there is room: nothing the phone must see is ever lost
    Skip,  // drop this message: a newer one (the next mirror frame) replaces it
};

class SendFunc {
public:
    // Takes one encoded message; false when it was not queued (skipped, or the phone is gone).
    using Deliver = std::function<bool(std::string message, WhenFull whenFull)>;
    // Takes each reply as a value, for callers that look at them (tests, recorders).
    using Observe = std::function<void(const JsonMap& reply)>;

    SendFunc() = default;
    template <class F>
        requires std::invocable<F&, const JsonMap&> && (!std::same_as<std::decay_t<F>, SendFunc>)
    SendFunc(F observe) : observe_(std::move(observe)) {}
    static SendFunc delivering(Deliver deliver);

    explicit operator bool() const { return deliver_ || observe_; }

    // Waits for room; a lost phone loses the reply.
    void operator()(const JsonMap& reply) const;
    // Skipped when the queue is full; true when queued.
    bool offer(const JsonMap& reply) const;
    // {"data": text, "session_id": id, "type": "pty_output"}, waiting for room.
    void output(std::string_view sessionID, std::string_view text) const;

private:
    bool send(const JsonMap& reply, WhenFull whenFull) const;

    Deliver deliver_;
    Observe observe_;
};

}  // namespace quorbit
