#include <gtest/gtest.h>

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
