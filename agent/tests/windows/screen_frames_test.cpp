// The screen for video through GDI under Wine: a still screen gives nothing unless asked, a
// change gives its pixels.
#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

TEST(WindowsScreenFrames, OnlyChangesArePicturesUnlessOneIsAskedFor) {
    if (!underWine()) GTEST_SKIP() << "the screen is changed with the X server's xsetroot";
    runHostTool("/usr/bin/xsetroot", {"-solid", "#102030"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto frames = openScreenFrames();
    ASSERT_TRUE(frames) << frames.error().message;
    auto first = (*frames)->grab(false);
    ASSERT_TRUE(first && *first);
    const auto& picture = **first;
    EXPECT_EQ(picture.area.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(picture.area.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(picture.pixels.order, PixelOrder::BGRX);
    // Blue, green, red: 0x30, 0x20, 0x10 away from the pointer.
    const std::uint8_t* corner = picture.pixels.data + 5 * picture.pixels.stride + 5 * 4;
    EXPECT_NEAR(corner[0], 0x30, 8);
    EXPECT_NEAR(corner[2], 0x10, 8);

    auto still = (*frames)->grab(false);
    ASSERT_TRUE(still);
    EXPECT_FALSE(*still) << "an unchanged screen is no picture";
    auto asked = (*frames)->grab(true);
    ASSERT_TRUE(asked && *asked);

    runHostTool("/usr/bin/xsetroot", {"-solid", "#ff0000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto changed = (*frames)->grab(false);
    ASSERT_TRUE(changed && *changed);
    EXPECT_NEAR((*changed)->pixels.data[5 * (*changed)->pixels.stride + 5 * 4 + 2], 0xff, 8);
}
