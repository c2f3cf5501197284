#pragma once
// Screen pictures to VP8 for a live stream (libvpx): real-time speed, no frames held back, each
// frame decodable after a loss once a key frame came, and the rate the receiver can take.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "platform/pixels.hpp"

namespace quorbit {

inline constexpr unsigned kVideoStartKbps = 2500;
inline constexpr unsigned kVideoMinKbps = 300;
inline constexpr unsigned kVideoMaxKbps = 12000;

class Vp8Encoder {
public:
    Vp8Encoder();
    ~Vp8Encoder();
    Vp8Encoder(const Vp8Encoder&) = delete;
    Vp8Encoder& operator=(const Vp8Encoder&) = delete;

    struct Frame {
        std::span<const std::uint8_t> bytes;  // valid until the next encode
        bool key = false;
    };
    // One picture at `timestamp`; a new size starts over with a key frame.
    Result<Frame> encode(const PixelView& picture, std::chrono::milliseconds timestamp, bool key);
    // Any thread; taken at the next frame, kept within kVideoMinKbps..kVideoMaxKbps.
    void setBitrate(unsigned kbps);

private:
    Status configure(int width, int height);

    struct Codec;
    Codec* codec_ = nullptr;
    std::atomic<unsigned> wantedKbps_{kVideoStartKbps};
    unsigned kbps_ = 0;
    std::vector<std::uint8_t> planes_, bytes_;
};

struct I420Planes {
    std::uint8_t *y, *u, *v;
    int halfWidth, halfHeight;  // of the U and V planes
};
// Sizes `planes` for a picture of width x height and says where each plane starts.
I420Planes layOutI420(int width, int height, std::vector<std::uint8_t>& planes);

// Turns a picture into the I420 planes VP8 takes (BT.601, limited range), one after another in
// `planes`: Y (width x height), then U and V (half each way, rounded up).
Status toI420(const PixelView& picture, std::vector<std::uint8_t>& planes);

}  // namespace quorbit
