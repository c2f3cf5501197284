#pragma once
// A captured screen's pixels as the capture left them, borrowed by whoever encodes them.
#include <cstddef>
#include <cstdint>

namespace quorbit {

// The four bytes of a pixel in memory; X is unused.
enum class PixelOrder { BGRX, RGBX, XRGB, XBGR };

struct PixelView {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;  // bytes from one row to the next
    int width = 0, height = 0;
    PixelOrder order = PixelOrder::BGRX;
};

}  // namespace quorbit
