#include <functional>
#include <vector>

#include <wincodec.h>

#include "core/base64.hpp"
#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/com.hpp"

namespace quorbit {
namespace {

// Clean-ups registered as resources are acquired, run in reverse on every way out.
class CleanupStack {
public:
    CleanupStack() = default;
    CleanupStack(const CleanupStack&) = delete;
    CleanupStack& operator=(const CleanupStack&) = delete;
    ~CleanupStack() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    }
    void push(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

// Baseline JPEG through WIC from top-down 24-bit BGR rows.
Result<std::string> encodeJpeg(const std::vector<BYTE>& bgr, int width, int height, int quality) {
    ComApartment com;
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out()));
    if (FAILED(hr)) return comFailure("create imaging factory", hr);
    ComPtr<IStream> stream;
    if (FAILED(hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return comFailure("create stream", hr);
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out())))
        return comFailure("create JPEG encoder", hr);
    if (FAILED(hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return comFailure("start JPEG encoder", hr);
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED(hr = encoder->CreateNewFrame(frame.out(), options.out()))) return comFailure("create JPEG frame", hr);

    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = static_cast<float>(quality) / 100.0f;
    if (FAILED(hr = options->Write(1, &option, &value))) return comFailure("set JPEG quality", hr);
    if (FAILED(hr = frame->Initialize(options.p))) return comFailure("start JPEG frame", hr);
    if (FAILED(hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
        return comFailure("size JPEG frame", hr);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(hr = frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR)
        return fail("JPEG encoder refuses 24-bit BGR pixels");
    UINT stride = static_cast<UINT>(width) * 3;
    if (FAILED(hr = frame->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(bgr.size()),
                                       const_cast<BYTE*>(bgr.data()))))
        return comFailure("encode JPEG", hr);
    if (FAILED(hr = frame->Commit()) || FAILED(hr = encoder->Commit())) return comFailure("finish JPEG", hr);

    HGLOBAL memory = nullptr;
    if (FAILED(hr = GetHGlobalFromStream(stream.p, &memory))) return comFailure("read JPEG", hr);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    const char* bytes = static_cast<const char*>(GlobalLock(memory));
    std::string jpeg(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return jpeg;
}

Result<std::string> captureScreenWindows(int width, int quality) {
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (screenWidth == 0 || screenHeight == 0) return fail("GetSystemMetrics returned 0");
    int height = static_cast<int>(static_cast<std::int64_t>(width) * screenHeight / screenWidth);
    if (height == 0) return fail("screen too wide to capture at width {}", width);

    CleanupStack cleanup;
    HDC screen = GetDC(nullptr);
    if (!screen) return fail("GetDC failed");
    cleanup.push([screen] { ReleaseDC(nullptr, screen); });
    HDC memory = CreateCompatibleDC(screen);
    if (!memory) return fail("CreateCompatibleDC failed");
    cleanup.push([memory] { DeleteDC(memory); });
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    if (!bitmap) return fail("CreateCompatibleBitmap failed");
    cleanup.push([bitmap] { DeleteObject(bitmap); });
    HGDIOBJ previous = SelectObject(memory, bitmap);
    cleanup.push([memory, previous] { SelectObject(memory, previous); });

    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);  // HALFTONE leaves the brush origin undefined until it is set
    if (!StretchBlt(memory, 0, 0, width, height, screen, 0, 0, screenWidth, screenHeight, SRCCOPY))
        return fail("StretchBlt failed");

    struct {
        BITMAPINFOHEADER header;
        DWORD colors[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;  // top-down rows
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = BI_RGB;
    std::vector<BYTE> pixels(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    if (!GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                   DIB_RGB_COLORS))
        return fail("GetDIBits failed");

    // Blue, green, red and an ignored fourth byte per pixel; the image is opaque.
    std::vector<BYTE> bgr(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (size_t p = 0, q = 0; p < pixels.size(); p += 4, q += 3) {
        bgr[q] = pixels[p];
        bgr[q + 1] = pixels[p + 1];
        bgr[q + 2] = pixels[p + 2];
    }
    auto jpeg = encodeJpeg(bgr, width, height, quality);
    if (!jpeg) return std::unexpected(jpeg.error());
    return encodeBase64(*jpeg);
}

class WindowsCapture final : public Capture {
public:
    Result<std::string> CaptureScreenshot() override { return captureScreenWindows(1280, 75); }
    Result<std::string> CaptureScreenMirrorFrame() override { return captureScreenWindows(960, 45); }
};

}  // namespace

std::unique_ptr<Capture> makeCapture() { return std::make_unique<WindowsCapture>(); }

}  // namespace quorbit
