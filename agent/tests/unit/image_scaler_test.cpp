#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/linux/image_scaler.hpp"

using namespace quorbit;

namespace {

// One row of grey pixels (all four bytes alike) scaled to `targetWidth`.
std::vector<int> scaleRow(const std::vector<int>& greys, int targetWidth) {
    std::vector<std::uint8_t> source;
    for (int g : greys) source.insert(source.end(), 4, static_cast<std::uint8_t>(g));
    std::vector<std::uint8_t> target(static_cast<std::size_t>(targetWidth) * 4);
    ImageScaler scaler;
    scaler.configure(static_cast<int>(greys.size()), 1, targetWidth, 1);
    scaler.scale(source.data(), source.size(), target.data());
    std::vector<int> out;
    for (int x = 0; x < targetWidth; ++x) out.push_back(target[static_cast<std::size_t>(x) * 4]);
    return out;
}

}  // namespace

TEST(ImageScaler, ShrinksByAreaAndGrowsSmoothly) {
    struct Case {
        std::vector<int> source;
        int width;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{0, 90, 180}, 2, {30, 150}},                // each target pixel covers one and a half
        {{10, 20, 30, 40}, 2, {15, 35}},             // exact halves
        {{0, 0, 255, 255, 255, 255}, 4, {0, 170, 255, 255}},  // half a black, one white
        {{0, 200}, 4, {0, 50, 150, 200}},            // growing interpolates between centres
        {{7, 99, 250}, 3, {7, 99, 250}},             // same size: unchanged
        {{255, 255, 255}, 1, {255}},                 // no overflow at full white
    };
    for (const auto& c : cases) EXPECT_EQ(scaleRow(c.source, c.width), c.expected) << c.width;
}

TEST(ImageScaler, RowsAndColumnsAreScaledAlike) {
    // A 4x4 picture whose top-left 2x2 block is white shrinks to 2x2 with white only top-left.
    std::vector<std::uint8_t> source(4 * 4 * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) source[static_cast<std::size_t>((y * 4 + x) * 4 + c)] = 255;
    std::vector<std::uint8_t> target(2 * 2 * 4);
    ImageScaler scaler;
    scaler.configure(4, 4, 2, 2);
    scaler.scale(source.data(), 16, target.data());
    EXPECT_EQ((std::vector<int>{target[0], target[4], target[8], target[12]}), (std::vector<int>{255, 0, 0, 0}));
}

namespace {

// The same resampling computed directly in floating point, one target pixel at a time.
double referenceShare(int target, int source, int n, int m) {
    if (m < n) {  // area: the part of the source pixel the target pixel covers
        double from = static_cast<double>(target) * n / m, to = static_cast<double>(target + 1) * n / m;
        return std::max(0.0, std::min(to, source + 1.0) - std::max(from, static_cast<double>(source))) / (to - from);
    }
    double centre = std::clamp((target + 0.5) * n / m - 0.5, 0.0, n - 1.0);  // linear between centres
    return std::max(0.0, 1 - std::abs(centre - source));
}

// Source positions that can touch target position `i`, with a margin.
int nearFrom(int i, int n, int m) { return std::max(0, i * n / m - 2); }
int nearTo(int i, int n, int m) { return std::min(n, (i + 1) * n / m + 3); }

}  // namespace

TEST(ImageScaler, MatchesADirectComputationOnNoise) {
    struct Size {
        int sw, sh, tw, th;
    };
    const Size sizes[] = {
        {1920, 1080, 960, 540},  // the common halving
        {1366, 768, 960, 539},   // uneven shrink with an odd target height
        {37, 23, 11, 7},         // odd widths: the last pixel has no partner
        {5, 3, 13, 8},           // growing both ways
        {9, 9, 9, 4},            // one axis unchanged
    };
    std::mt19937 random(7);
    for (auto [sw, sh, tw, th] : sizes) {
        const std::size_t stride = static_cast<std::size_t>(sw) * 4 + 8;  // rows with slack at their ends
        std::vector<std::uint8_t> source(stride * sh);
        for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> target(static_cast<std::size_t>(tw) * th * 4);
        ImageScaler scaler;
        scaler.configure(sw, sh, tw, th);
        scaler.scale(source.data(), stride, target.data());

        int worst = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                for (int c = 0; c < 4; ++c) {
                    double expected = 0;
                    for (int sy = nearFrom(y, sh, th); sy < nearTo(y, sh, th); ++sy) {
                        double wy = referenceShare(y, sy, sh, th);
                        for (int sx = nearFrom(x, sw, tw); sx < nearTo(x, sw, tw); ++sx)
                            if (double wx = referenceShare(x, sx, sw, tw); wx > 0)
                                expected += wy * wx * source[sy * stride + static_cast<std::size_t>(sx) * 4 + c];
                    }
                    int got = target[(static_cast<std::size_t>(y) * tw + x) * 4 + c];
                    worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got - expected))));
                }
        EXPECT_LE(worst, 2) << sw << "x" << sh << " -> " << tw << "x" << th;
    }
}
