#pragma once
// libvpx's own VP8 decoder for tests: a frame in, its size and the colour at one point out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

namespace quorbit::test {

using Rgb = std::array<int, 3>;

class Vp8Decoder {
public:
    Vp8Decoder() { EXPECT_EQ(vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK); }
    ~Vp8Decoder() { vpx_codec_destroy(&codec_); }
    Vp8Decoder(const Vp8Decoder&) = delete;
    Vp8Decoder& operator=(const Vp8Decoder&) = delete;

    // The decoded frame's size and the colour at (x, y), from its BT.601 limited-range planes.
    struct Seen {
        int width = 0, height = 0;
        Rgb colour{};
    };
    Seen decode(std::span<const std::uint8_t> frame, int x, int y) {
        Seen seen;
        EXPECT_EQ(vpx_codec_decode(&codec_, frame.data(), static_cast<unsigned>(frame.size()), nullptr, 0), VPX_CODEC_OK)
            << vpx_codec_error(&codec_);
        vpx_codec_iter_t iterator = nullptr;
        vpx_image_t* image = vpx_codec_get_frame(&codec_, &iterator);
        if (!image) {
            ADD_FAILURE() << "no picture decoded";
            return seen;
        }
        seen.width = static_cast<int>(image->d_w);
        seen.height = static_cast<int>(image->d_h);
        double luma = image->planes[0][y * image->stride[0] + x] - 16;
        double u = image->planes[1][y / 2 * image->stride[1] + x / 2] - 128;
        double v = image->planes[2][y / 2 * image->stride[2] + x / 2] - 128;
        auto clamp = [](double c) { return std::clamp(static_cast<int>(c + 0.5), 0, 255); };
        seen.colour = {clamp(1.164 * luma + 1.596 * v), clamp(1.164 * luma - 0.392 * u - 0.813 * v),
                       clamp(1.164 * luma + 2.017 * u)};
        return seen;
    }

private:
    vpx_codec_ctx_t codec_{};
};

inline void expectNear(Rgb seen, Rgb expected) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], expected[c], 24) << "channel " << c;
}

}  // namespace quorbit::test
