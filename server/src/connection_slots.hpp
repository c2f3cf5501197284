#pragma once
// A cap on connections held at once. A slot is taken at accept and handed along from the HTTP
// connection to its WebSocket; it is returned when the last holder goes.
#include <atomic>
#include <memory>

namespace quorbit::server {

class ConnectionSlots {
public:
    explicit ConnectionSlots(unsigned max) : max_(max) {}

    class Slot {
    public:
        Slot() = default;
        explicit Slot(ConnectionSlots* owner) : owner_(owner) {}
        Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Slot& operator=(Slot&& other) noexcept {
            std::swap(owner_, other.owner_);
            return *this;
        }
        ~Slot() {
            if (owner_) owner_->used_.fetch_sub(1);
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        ConnectionSlots* owner_ = nullptr;
    };

    // An empty slot when all are taken.
    Slot take() {
        if (used_.fetch_add(1) >= max_) {
            used_.fetch_sub(1);
            return Slot();
        }
        return Slot(this);
    }
    unsigned used() const { return used_.load(); }

private:
    unsigned max_;
    std::atomic<unsigned> used_{0};
};

}  // namespace quorbit::server
