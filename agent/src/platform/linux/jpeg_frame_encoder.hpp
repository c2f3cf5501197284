#pragma once
// A captured screen to a JPEG of another size: libyuv resizes the pixels and turns them into the
// full-range YUV planes JPEG stores, which TurboJPEG compresses without converting them again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "platform/pixels.hpp"

namespace quorbit {

class JpegFrameEncoder {
public:
    JpegFrameEncoder() = default;
    ~JpegFrameEncoder();
    JpegFrameEncoder(const JpegFrameEncoder&) = delete;
    JpegFrameEncoder& operator=(const JpegFrameEncoder&) = delete;

    // `source` resized to width x height (averaged where it shrinks, interpolated where it
    // grows), 4:2:0 at `quality`. The bytes stay valid until the next call; buffers are kept, so
    // frames of one size allocate nothing.
    Result<std::span<const unsigned char>> encode(const PixelView& source, int width, int height, int quality);

private:
    std::vector<std::uint8_t> halved_[2], scaled_, planes_;
    void* compressor_ = nullptr;
    unsigned char* jpeg_ = nullptr;
    unsigned long jpegCapacity_ = 0;
};

}  // namespace quorbit
