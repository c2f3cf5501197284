#pragma once
// The sealed page's frames after pairing: each message one binary WebSocket frame, sealed with
// ChaCha20-Poly1305 (IETF) under its direction's key. The nonce is the frame's number in its
// direction, never sent: a frame replayed, reordered, left out or altered does not open.
// A sealed frame's plain text starts with one byte naming the message's kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/message_channel.hpp"

namespace quorbit {

inline constexpr size_t kSealKeySize = 32;
inline constexpr size_t kSealOverhead = 1 + 16;  // the kind byte and the tag

struct OpenedFrame {
    Frame kind = Frame::Text;
    std::string bytes;
};

class FrameSealer {
public:
    explicit FrameSealer(std::string key);
    ~FrameSealer();
    FrameSealer(const FrameSealer&) = delete;
    FrameSealer& operator=(const FrameSealer&) = delete;

    std::string seal(Frame kind, std::string_view bytes);

private:
    std::string key_;
    std::uint64_t next_ = 0;
};

class FrameOpener {
public:
    explicit FrameOpener(std::string key);
    ~FrameOpener();
    FrameOpener(const FrameOpener&) = delete;
    FrameOpener& operator=(const FrameOpener&) = delete;

    // The message, or nothing when the frame is not the next one sealed under this key; after
    // that nothing opens any more.
    std::optional<OpenedFrame> open(std::string_view frame);

private:
    std::string key_;
    std::uint64_t next_ = 0;
    bool broken_ = false;
};

}  // namespace quorbit
