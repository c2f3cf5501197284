// The I420 planes computed directly (the Linux build uses libyuv, which the Windows build lacks):
// BT.601 limited range, each chroma sample the average of its 2x2 pixels.
#include "video/vp8_encoder.hpp"

namespace quorbit {

Status toI420(const PixelView& picture, std::vector<std::uint8_t>& planes) {
    const int width = picture.width, height = picture.height;
    if (width <= 0 || height <= 0) return fail("cannot convert a picture of {}x{}", width, height);
    const I420Planes out = layOutI420(width, height, planes);
    int r = 2, g = 1, b = 0;  // offsets in a BGRX pixel
    switch (picture.order) {
        case PixelOrder::BGRX: break;
        case PixelOrder::RGBX: r = 0, g = 1, b = 2; break;
        case PixelOrder::XRGB: r = 1, g = 2, b = 3; break;
        case PixelOrder::XBGR: r = 3, g = 2, b = 1; break;
    }
    auto lumaOf = [](int red, int green, int blue) {
        return static_cast<std::uint8_t>((66 * red + 129 * green + 25 * blue + 128) / 256 + 16);
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.data + static_cast<std::size_t>(y) * picture.stride;
        std::uint8_t* luma = out.y + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, row += 4) luma[x] = lumaOf(row[r], row[g], row[b]);
    }
    for (int cy = 0; cy < out.halfHeight; ++cy) {
        for (int cx = 0; cx < out.halfWidth; ++cx) {
            int red = 0, green = 0, blue = 0, count = 0;
            for (int y = cy * 2; y < std::min(cy * 2 + 2, height); ++y) {
                for (int x = cx * 2; x < std::min(cx * 2 + 2, width); ++x) {
                    const std::uint8_t* pixel = picture.data + static_cast<std::size_t>(y) * picture.stride + x * 4;
                    red += pixel[r], green += pixel[g], blue += pixel[b], ++count;
                }
            }
            red /= count, green /= count, blue /= count;
            std::size_t at = static_cast<std::size_t>(cy) * out.halfWidth + cx;
            // Shifted, not divided: negative sums round down like the rest.
            out.u[at] = static_cast<std::uint8_t>(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
            out.v[at] = static_cast<std::uint8_t>(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
        }
    }
    return ok;
}

}  // namespace quorbit
