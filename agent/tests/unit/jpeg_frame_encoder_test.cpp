#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/jpeg_frame_encoder.hpp"

#include <turbojpeg.h>

using namespace quorbit;

namespace {

using Rgb = std::array<int, 3>;

struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Decoded decode(std::span<const unsigned char> jpeg) {
    Decoded out;
    tjhandle decoder = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &out.width, &out.height, &subsampling, &colorspace) ==
        0) {
        EXPECT_EQ(subsampling, TJSAMP_420);
        out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        EXPECT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0),
                  0);
    }
    tjDestroy(decoder);
    return out;
}

// A screen image in a given byte order, rows `slack` bytes longer than the pixels (filled with
// a colour that must never show), painted by `colourAt`.
struct Screen {
    int width, height;
    PixelOrder order;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;

    template <class Paint>
    Screen(int w, int h, PixelOrder o, Paint colourAt, std::size_t slack = 0)
        : width(w), height(h), order(o), stride(static_cast<std::size_t>(w) * 4 + slack), bytes(stride * h, 0xff) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto [r, g, b] = colourAt(x, y);
                std::uint8_t* p = &bytes[y * stride + static_cast<std::size_t>(x) * 4];
                const std::array<int, 4> inMemory = o == PixelOrder::BGRX   ? std::array{b, g, r, 0x55}
                                                    : o == PixelOrder::RGBX ? std::array{r, g, b, 0x55}
                                                    : o == PixelOrder::XRGB ? std::array{0x55, r, g, b}
                                                                            : std::array{0x55, b, g, r};
                for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(inMemory[c]);
            }
    }
    PixelView view() const { return {bytes.data(), stride, width, height, order}; }
};

bool near(Rgb a, Rgb b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

std::string describe(Rgb c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); }

// Four quadrants of colours that differ in every channel, so a swapped channel shows.
constexpr Rgb kQuadrants[] = {{220, 30, 40}, {40, 200, 60}, {30, 60, 210}, {240, 230, 90}};
Rgb quadrantOf(int x, int y, int width, int height) { return kQuadrants[(x * 2 / width) + 2 * (y * 2 / height)]; }

}  // namespace

TEST(JpegFrameEncoder, KeepsSizeColoursAndLayoutForEveryByteOrderAndRatio) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        PixelOrder order;
        std::size_t slack;
    };
    const Case cases[] = {
        {1920, 1080, 960, 540, PixelOrder::BGRX, 0},    // the mirror's exact halving
        {1920, 1080, 1280, 720, PixelOrder::BGRX, 64},  // the screenshot, rows with slack
        {1366, 768, 960, 539, PixelOrder::RGBX, 0},     // odd height: chroma rows round up
        {1024, 768, 1280, 960, PixelOrder::XRGB, 0},    // growing
        {2560, 1440, 959, 539, PixelOrder::XBGR, 8},    // beyond 2x, odd both ways
        {3840, 2160, 960, 540, PixelOrder::BGRX, 0},    // halved twice
        {37, 23, 37, 23, PixelOrder::BGRX, 4},          // same size
    };
    JpegFrameEncoder encoder;  // one encoder for all: its buffers follow each new size
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + " order " +
                     std::to_string(static_cast<int>(c.order)));
        Screen screen(
            c.sourceWidth, c.sourceHeight, c.order,
            [&](int x, int y) { return quadrantOf(x, y, c.sourceWidth, c.sourceHeight); }, c.slack);
        auto jpeg = encoder.encode(screen.view(), c.width, c.height, 90);
        ASSERT_TRUE(jpeg) << jpeg.error().message;
        auto picture = decode(*jpeg);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        // Away from the quadrants' borders: halved chroma and 16-pixel blocks blur them.
        for (int y = 0; y < c.height; y += 3)
            for (int x = 0; x < c.width; x += 3) {
                if (std::abs(2 * x + 1 - c.width) < 40 || std::abs(2 * y + 1 - c.height) < 40) continue;
                Rgb expected = quadrantOf(x, y, c.width, c.height);
                ASSERT_TRUE(near(picture.at(x, y), expected, 10))
                    << "at " << x << "," << y << ": " << describe(picture.at(x, y)) << " not " << describe(expected);
            }
    }
}

TEST(JpegFrameEncoder, FineDetailIsAveragedNotSkippedWhenShrinkingMuch) {
    // One-pixel white lines every third column: a third of the light at any ratio. A scaler that
    // samples a few pixels instead of averaging them lands on whole lines, near white.
    for (auto [sourceWidth, sourceHeight] : {std::pair{2560, 1440}, std::pair{3840, 2160}, std::pair{3000, 1688}}) {
        Screen screen(sourceWidth, sourceHeight, PixelOrder::BGRX, [](int x, int) {
            int v = x % 3 == 0 ? 255 : 0;
            return Rgb{v, v, v};
        });
        JpegFrameEncoder encoder;
        auto jpeg = encoder.encode(screen.view(), 960, 540, 100);
        ASSERT_TRUE(jpeg) << jpeg.error().message;
        auto picture = decode(*jpeg);
        ASSERT_EQ(picture.width, 960);
        int brightest = 0, sum = 0;
        for (int x = 0; x < picture.width; ++x) {
            brightest = std::max(brightest, picture.at(x, 270)[1]);
            sum += picture.at(x, 270)[1];
        }
        EXPECT_LT(brightest, 160) << sourceWidth;
        EXPECT_NEAR(sum / picture.width, 85, 10) << sourceWidth;
    }
}
