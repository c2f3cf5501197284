// The primary screen for video through GDI: copied into a bitmap of our own at the caller's pace,
// with the pointer drawn on it; a copy equal to the last one is no change. (GDI reports no damage.)
#include <cstring>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

class GdiScreenFrames final : public ScreenFrames {
public:
    ~GdiScreenFrames() override { release(); }

    int changeSignal() override { return -1; }

    Result<std::optional<Picture>> grab(bool always) override {
        ScreenArea area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (area.width <= 0 || area.height <= 0) return fail("GetSystemMetrics returned no screen");
        if (auto prepared = prepare(area); !prepared) return std::unexpected(prepared.error());
        HDC screen = GetDC(nullptr);
        if (!screen) return fail("GetDC failed");
        BOOL copied = BitBlt(memory_, 0, 0, area.width, area.height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
        ReleaseDC(nullptr, screen);
        if (!copied) return fail("BitBlt failed");
        drawPointer();
        GdiFlush();
        const std::size_t size = static_cast<std::size_t>(area.width) * area.height * 4;
        bool changed = last_.size() != size || std::memcmp(last_.data(), pixels_, size) != 0;
        if (changed) last_.assign(pixels_, pixels_ + size);
        if (!changed && !always) return std::optional<Picture>();
        return std::optional<Picture>(
            Picture{{pixels_, static_cast<std::size_t>(area.width) * 4, area.width, area.height, PixelOrder::BGRX}, area});
    }

private:
    // A top-down 32-bit bitmap of the screen's size, made again when the size changes.
    Status prepare(const ScreenArea& area) {
        if (bitmap_ && area.width == area_.width && area.height == area_.height) return ok;
        release();
        memory_ = CreateCompatibleDC(nullptr);
        if (!memory_) return fail("CreateCompatibleDC failed");
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = area.width;
        info.bmiHeader.biHeight = -area.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_ || !bits) return fail("CreateDIBSection failed");
        previous_ = SelectObject(memory_, bitmap_);
        pixels_ = static_cast<std::uint8_t*>(bits);
        area_ = area;
        last_.clear();
        return ok;
    }

    void drawPointer() {
        CURSORINFO cursor{};
        cursor.cbSize = sizeof cursor;
        if (!GetCursorInfo(&cursor) || !(cursor.flags & CURSOR_SHOWING)) return;
        ICONINFO icon{};
        if (!GetIconInfo(cursor.hCursor, &icon)) return;
        DrawIconEx(memory_, cursor.ptScreenPos.x - static_cast<int>(icon.xHotspot),
                   cursor.ptScreenPos.y - static_cast<int>(icon.yHotspot), cursor.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
    }

    void release() {
        if (memory_ && previous_) SelectObject(memory_, previous_);
        if (bitmap_) DeleteObject(bitmap_);
        if (memory_) DeleteDC(memory_);
        memory_ = nullptr;
        bitmap_ = nullptr;
        previous_ = nullptr;
        pixels_ = nullptr;
    }

    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint8_t* pixels_ = nullptr;
    ScreenArea area_;
    std::vector<std::uint8_t> last_;  // the last copy, to tell a change
};

}  // namespace

Result<std::unique_ptr<ScreenFrames>> openScreenFrames() { return std::make_unique<GdiScreenFrames>(); }

}  // namespace quorbit
