#include "platform/linux/jpeg_frame_encoder.hpp"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

namespace quorbit {
namespace {

// libyuv names a pixel as a 32-bit word read little-endian: its "ARGB" is B, G, R, A in memory.
// Pixel by pixel, so it works in place.
int reorderToLibyuvArgb(PixelOrder order, std::uint8_t* pixels, int stride, int width, int height) {
    switch (order) {
        case PixelOrder::BGRX: return 0;
        case PixelOrder::RGBX: return libyuv::ABGRToARGB(pixels, stride, pixels, stride, width, height);
        case PixelOrder::XRGB: return libyuv::BGRAToARGB(pixels, stride, pixels, stride, width, height);
        case PixelOrder::XBGR: return libyuv::RGBAToARGB(pixels, stride, pixels, stride, width, height);
    }
    return -1;
}

}  // namespace

JpegFrameEncoder::~JpegFrameEncoder() {
    if (jpeg_) tjFree(jpeg_);
    if (compressor_) tjDestroy(compressor_);
}

Result<std::span<const unsigned char>> JpegFrameEncoder::encode(const PixelView& source, int width, int height,
                                                                int quality) {
    if (!compressor_ && !(compressor_ = tjInitCompress())) return fail("jpeg encoder: {}", tjGetErrorStr2(nullptr));

    // libyuv averages whole areas of 4-byte pixels only when it divides a size by exactly 2 or 4;
    // any other shrink blends two neighbours and, beyond 2x, skips the pixels in between (thin
    // strokes of text). So it halves first until at most 2x is left. The channels' order does not
    // matter up to here.
    PixelView from = source;
    for (int turn = 0; width * 2 < from.width && height * 2 < from.height; turn ^= 1) {
        auto& half = halved_[turn];
        const int halfWidth = from.width / 2, halfHeight = from.height / 2;
        half.resize(static_cast<std::size_t>(halfWidth) * halfHeight * 4);
        if (libyuv::ARGBScale(from.data, static_cast<int>(from.stride), from.width, from.height, half.data(),
                              halfWidth * 4, halfWidth, halfHeight, libyuv::kFilterBox) != 0)
            return fail("cannot scale {}x{} to {}x{}", from.width, from.height, halfWidth, halfHeight);
        from = {half.data(), static_cast<std::size_t>(halfWidth) * 4, halfWidth, halfHeight, from.order};
    }
    scaled_.resize(static_cast<std::size_t>(width) * height * 4);
    if (libyuv::ARGBScale(from.data, static_cast<int>(from.stride), from.width, from.height, scaled_.data(), width * 4,
                          width, height, libyuv::kFilterBox) != 0 ||
        reorderToLibyuvArgb(from.order, scaled_.data(), width * 4, width, height) != 0)
        return fail("cannot scale {}x{} to {}x{}", from.width, from.height, width, height);

    // Full-range BT.601 ("J" in libyuv's names) is what JPEG stores; chroma halved both ways.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t lumaSize = static_cast<std::size_t>(width) * height,
                      chromaSize = static_cast<std::size_t>(chromaWidth) * chromaHeight;
    planes_.resize(lumaSize + 2 * chromaSize);
    std::uint8_t* y = planes_.data();
    std::uint8_t* u = y + lumaSize;
    std::uint8_t* v = u + chromaSize;
    if (libyuv::ARGBToJ420(scaled_.data(), width * 4, y, width, u, chromaWidth, v, chromaWidth, width, height) != 0)
        return fail("cannot convert {}x{} to YUV", width, height);

    unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
    if (capacity > jpegCapacity_) {
        if (jpeg_) tjFree(jpeg_);
        jpeg_ = tjAlloc(static_cast<int>(capacity));
        jpegCapacity_ = jpeg_ ? capacity : 0;
        if (!jpeg_) return fail("jpeg encoder: out of memory");
    }
    const unsigned char* planes[] = {y, u, v};
    const int strides[] = {width, chromaWidth, chromaWidth};
    unsigned long size = jpegCapacity_;
    if (tjCompressFromYUVPlanes(compressor_, planes, width, strides, height, TJSAMP_420, &jpeg_, &size, quality,
                                TJFLAG_NOREALLOC) != 0)
        return fail("jpeg encoder: {}", tjGetErrorStr2(compressor_));
    return std::span<const unsigned char>(jpeg_, size);
}

}  // namespace quorbit
