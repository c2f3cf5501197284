#pragma once
// Counts connections that have not paired (plain HTTP, or a WebSocket awaiting its pairing
// message), so that strangers cannot hold more than a few each nor, together, the descriptors
// that /status and paired phones need.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quorbit {

class UnpairedConnections {
public:
    // `limit` is for all non-loopback senders together; the machine itself (all of loopback, one
    // sender) is held only to the per-sender limit, so its /status keeps answering.
    explicit UnpairedConnections(std::size_t limit) : limit_(limit) {}

    static constexpr std::size_t kPerSender = 16;

    // One admitted connection; gives its place back when it pairs or ends.
    class Ticket {
    public:
        Ticket(UnpairedConnections* owner, std::string sender, bool loopback)
            : owner_(owner), sender_(std::move(sender)), loopback_(loopback) {}
        Ticket(Ticket&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), sender_(std::move(other.sender_)), loopback_(other.loopback_) {}
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (owner_) owner_->release(sender_, loopback_);
        }

    private:
        UnpairedConnections* owner_;
        std::string sender_;
        bool loopback_;
    };

    // Nothing when the sender, or everyone together, already holds as many as allowed.
    std::optional<Ticket> admit(const std::string& sender, bool loopback);

private:
    void release(const std::string& sender, bool loopback);

    const std::size_t limit_;
    std::mutex mu_;
    std::map<std::string, std::size_t> perSender_;
    std::size_t nonLoopback_ = 0;
};

}  // namespace quorbit
