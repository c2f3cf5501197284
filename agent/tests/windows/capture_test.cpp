// GDI capture of the X screen under Wine: sizes, JPEG framing and colours against xsetroot.
#include <objbase.h>
#include <wincodec.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "platform/windows/win32.hpp"
#include "platform/platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

namespace {

struct Image {
    UINT width = 0, height = 0;
    std::vector<BYTE> bgra;
    std::array<int, 3> rgbAt(UINT x, UINT y) const {
        size_t p = (static_cast<size_t>(y) * width + x) * 4;
        return {bgra[p + 2], bgra[p + 1], bgra[p]};
    }
};

Image decodeJpeg(const std::string& jpeg) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Image image;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())),
                                               static_cast<DWORD>(jpeg.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&image.width, &image.height))) {
        image.bgra.resize(static_cast<size_t>(image.width) * image.height * 4);
        converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.bgra.size()), image.bgra.data());
    }
    for (IUnknown* object : std::initializer_list<IUnknown*>{converter, frame, decoder, stream, factory})
        if (object) object->Release();
    return image;
}

void expectNear(std::array<int, 3> got, std::array<int, 3> want, const std::string& where) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 24) << where << " channel " << i;
}

}  // namespace

TEST(WindowsCapture, ScreenshotAndMirrorFrameSizesFollowTheScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    auto adapter = makeCapture();
    struct Case {
        Result<std::string> text;
        UINT width, height;
    };
    for (auto& c : std::vector<Case>{{adapter->CaptureScreenshot(), 1280, 720}, {adapter->CaptureScreenMirrorFrame(), 960, 540}}) {
        ASSERT_TRUE(c.text) << c.text.error().message;
        EXPECT_EQ(c.text->size() % 4, 0u);
        EXPECT_EQ(c.text->find_first_of("\r\n"), std::string::npos);
        auto jpeg = decodeBase64(*c.text).value_or("");
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
        auto image = decodeJpeg(jpeg);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    // The mirror's lower quality makes a smaller frame of the same screen.
    EXPECT_LT(adapter->CaptureScreenMirrorFrame()->size(), adapter->CaptureScreenshot()->size());
}

TEST(WindowsCapture, ColoursOfTheScreenAreKept) {
    if (!underWine()) GTEST_SKIP() << "the screen's colour is set with the X server's xsetroot";
    for (auto [colour, rgb] : std::vector<std::pair<std::string, std::array<int, 3>>>{
             {"#ff0000", {255, 0, 0}}, {"#00c000", {0, 192, 0}}, {"#2040ff", {32, 64, 255}}}) {
        runHostTool("/usr/bin/xsetroot", {"-solid", colour});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto shot = makeCapture()->CaptureScreenshot();
        ASSERT_TRUE(shot) << shot.error().message;
        auto image = decodeJpeg(decodeBase64(*shot).value_or(""));
        ASSERT_EQ(image.width, 1280u);
        expectNear(image.rgbAt(10, 10), rgb, colour + " top left");
        expectNear(image.rgbAt(1270, 710), rgb, colour + " bottom right");
        EXPECT_EQ(image.bgra[3], 255);  // opaque
    }
}
