// VP8 frames from the encoder decode back, with libvpx's own decoder, to the pictures given.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "video/vp8_encoder.hpp"
#include "vp8_decoder.hpp"

using namespace quorbit;
using namespace quorbit::test;

namespace {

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

TEST(Vp8Encoder, EveryPixelOrderDecodesToItsColours) {
    const Rgb orange{240, 120, 20};
    for (auto order : {PixelOrder::BGRX, PixelOrder::RGBX, PixelOrder::XRGB, PixelOrder::XBGR}) {
        SCOPED_TRACE(static_cast<int>(order));
        Vp8Encoder encoder;
        Vp8Decoder decoder;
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
    Vp8Decoder decoder;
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
    Vp8Decoder fresh;
    expectNear(fresh.decode(asked->bytes, 132, 112).colour, {255, 255, 255});
    expectNear(fresh.decode(asked->bytes, 10, 10).colour, {0, 0, 0});
}

TEST(Vp8Encoder, ANewScreenSizeStartsOverWithAKeyFrame) {
    Vp8Encoder encoder;
    Vp8Decoder decoder;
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
