// VP8 frames from the encoder decode back, with libvpx's own decoder, to the pictures given.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "video/vp8_encoder.hpp"

using namespace quorbit;

namespace {

using Rgb = std::array<int, 3>;

// A picture of one colour with a square of another, in any pixel order.
struct Picture {
    int width, height;
    PixelOrder order = PixelOrder::BGRX;
    std::vector<std::uint8_t> bytes;

    Picture(int width, int height, Rgb fill, PixelOrder order = PixelOrder::BGRX)
        : width(width), height(height), order(order), bytes(static_cast<std::size_t>(width) * height * 4) {
        paint(0, 0, width, height, fill);
    }
    void paint(int left, int top, int size, int rows, Rgb colour) {
        // Offsets of R, G and B in each order.
        std::array<int, 3> at = order == PixelOrder::BGRX   ? std::array{2, 1, 0}
                                : order == PixelOrder::RGBX ? std::array{0, 1, 2}
                                : order == PixelOrder::XRGB ? std::array{1, 2, 3}
                                                            : std::array{3, 2, 1};
        for (int y = top; y < top + rows; ++y)
            for (int x = left; x < left + size; ++x)
                for (int c = 0; c < 3; ++c)
                    bytes[(static_cast<std::size_t>(y) * width + x) * 4 + at[c]] = static_cast<std::uint8_t>(colour[c]);
    }
    PixelView view() const { return {bytes.data(), static_cast<std::size_t>(width) * 4, width, height, order}; }
};

class Decoder {
public:
    Decoder() { EXPECT_EQ(vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK); }
    ~Decoder() { vpx_codec_destroy(&codec_); }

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

void expectNear(Rgb seen, Rgb expected) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], expected[c], 24) << "channel " << c;
}

TEST(Vp8Encoder, EveryPixelOrderDecodesToItsColours) {
    const Rgb orange{240, 120, 20};
    for (auto order : {PixelOrder::BGRX, PixelOrder::RGBX, PixelOrder::XRGB, PixelOrder::XBGR}) {
        SCOPED_TRACE(static_cast<int>(order));
        Vp8Encoder encoder;
        Decoder decoder;
        Picture picture(160, 120, orange, order);
        auto frame = encoder.encode(picture.view(), std::chrono::milliseconds(0), false);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_TRUE(frame->key);
        auto seen = decoder.decode(frame->bytes, 80, 60);
        EXPECT_EQ(seen.width, 160);
        EXPECT_EQ(seen.height, 120);
        expectNear(seen.colour, orange);
    }
}

TEST(Vp8Encoder, ChangesFollowAsDeltaFramesAndKeyFramesComeOnRequest) {
    Vp8Encoder encoder;
    Decoder decoder;
    Picture picture(320, 240, {0, 0, 0});
    auto first = encoder.encode(picture.view(), std::chrono::milliseconds(0), false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->key);
    decoder.decode(first->bytes, 0, 0);

    // A counter's digit changes: a small delta frame shows it.
    picture.paint(100, 80, 64, 64, {255, 255, 255});
    auto second = encoder.encode(picture.view(), std::chrono::milliseconds(33), false);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->key);
    EXPECT_LT(second->bytes.size(), first->bytes.size() + 4096);
    expectNear(decoder.decode(second->bytes, 132, 112).colour, {255, 255, 255});

    auto asked = encoder.encode(picture.view(), std::chrono::milliseconds(66), true);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->key);
    // A key frame alone decodes, without what came before it.
    Decoder fresh;
    expectNear(fresh.decode(asked->bytes, 132, 112).colour, {255, 255, 255});
    expectNear(fresh.decode(asked->bytes, 10, 10).colour, {0, 0, 0});
}

TEST(Vp8Encoder, ANewScreenSizeStartsOverWithAKeyFrame) {
    Vp8Encoder encoder;
    Decoder decoder;
    ASSERT_TRUE(encoder.encode(Picture(320, 240, {0, 0, 255}).view(), std::chrono::milliseconds(0), false));
    encoder.setBitrate(1);  // kept within the bounds: still encodes
    auto resized = encoder.encode(Picture(333, 187, {0, 0, 255}).view(), std::chrono::milliseconds(33), false);
    ASSERT_TRUE(resized);
    EXPECT_TRUE(resized->key);
    auto seen = decoder.decode(resized->bytes, 300, 180);
    EXPECT_EQ(seen.width, 333);
    EXPECT_EQ(seen.height, 187);
    expectNear(seen.colour, {0, 0, 255});
}

TEST(Vp8Encoder, RefusesPicturesItCannotEncode) {
    Vp8Encoder encoder;
    Picture empty(16, 16, {0, 0, 0});
    empty.width = 0;
    EXPECT_FALSE(encoder.encode(empty.view(), std::chrono::milliseconds(0), false));
}

}  // namespace
