// libyuv's converters, which the system's package carries with their vector code.
#include <libyuv/convert.h>

#include "video/vp8_encoder.hpp"

namespace quorbit {

Status toI420(const PixelView& picture, std::vector<std::uint8_t>& planes) {
    const int width = picture.width, height = picture.height;
    const I420Planes out = layOutI420(width, height, planes);
    const int stride = static_cast<int>(picture.stride);
    // libyuv names a pixel as a 32-bit word read little-endian: its "ARGB" is B, G, R, A in memory.
    auto convert = libyuv::ARGBToI420;
    switch (picture.order) {
        case PixelOrder::BGRX: convert = libyuv::ARGBToI420; break;
        case PixelOrder::RGBX: convert = libyuv::ABGRToI420; break;
        case PixelOrder::XRGB: convert = libyuv::BGRAToI420; break;
        case PixelOrder::XBGR: convert = libyuv::RGBAToI420; break;
    }
    if (convert(picture.data, stride, out.y, width, out.u, out.halfWidth, out.v, out.halfWidth, width, height) != 0)
        return fail("cannot convert a picture of {}x{}", width, height);
    return ok;
}

}  // namespace quorbit
