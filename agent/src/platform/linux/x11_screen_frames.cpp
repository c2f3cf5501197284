// The primary screen of $DISPLAY for video: the server's damage reports say when it changed, and
// the pointer, which the server draws apart from the screen's pixels, is painted on each picture.
#include <cstdlib>

#include "platform/linux/x11_screen.hpp"  // first: the X headers must precede ours

#include "core/log.hpp"
#include "platform/platform.hpp"

namespace quorbit {
namespace {

// `over` (premultiplied, alpha in the top byte) onto an opaque pixel of `order`.
void blend(std::uint8_t* pixel, PixelOrder order, unsigned long over) {
    unsigned alpha = (over >> 24) & 0xff;
    if (alpha == 0) return;
    unsigned red = (over >> 16) & 0xff, green = (over >> 8) & 0xff, blue = over & 0xff;
    int r = 0, g = 1, b = 2;  // offsets for RGBX
    switch (order) {
        case PixelOrder::BGRX: r = 2, g = 1, b = 0; break;
        case PixelOrder::RGBX: break;
        case PixelOrder::XRGB: r = 1, g = 2, b = 3; break;
        case PixelOrder::XBGR: r = 3, g = 2, b = 1; break;
    }
    auto mix = [alpha](std::uint8_t under, unsigned top) {
        return static_cast<std::uint8_t>(top + under * (255 - alpha) / 255);
    };
    pixel[r] = mix(pixel[r], red);
    pixel[g] = mix(pixel[g], green);
    pixel[b] = mix(pixel[b], blue);
}

class X11ScreenFrames final : public ScreenFrames {
public:
    explicit X11ScreenFrames(std::string displayName) : screen_(std::move(displayName)) {}
    ~X11ScreenFrames() override {
        if (damage_) XDamageDestroy(screen_.display(), damage_);
    }

    Status open() {
        if (auto opened = screen_.open(); !opened) return opened;
        int errorBase = 0;
        if (!XDamageQueryExtension(screen_.display(), &damageEvent_, &errorBase))
            return fail("display {} has no DAMAGE extension", quoted(screen_.displayName()));
        hasCursor_ = XFixesQueryExtension(screen_.display(), &cursorEvent_, &errorBase);
        // One report each time the damaged region stops being empty: a burst of drawing wakes
        // the reader once, and subtracting the region before each picture re-arms it.
        damage_ = XDamageCreate(screen_.display(), screen_.root(), XDamageReportNonEmpty);
        XFlush(screen_.display());
        return ok;
    }

    int changeSignal() override { return ConnectionNumber(screen_.display()); }

    Result<std::optional<Picture>> grab(bool always) override {
        bool damaged = false;
        screen_.readEvents([&](const XEvent& event) {
            if (event.type != damageEvent_ + XDamageNotify) return false;
            damaged = true;
            return true;
        });
        if (!damaged && !always) return std::optional<Picture>();
        XDamageSubtract(screen_.display(), damage_, None, None);
        auto pixels = screen_.grab();
        if (!pixels) return std::unexpected(pixels.error());
        drawPointer(*pixels);
        bool more = XEventsQueued(screen_.display(), QueuedAlready) > 0;
        return std::optional<Picture>(Picture{pixels->view, pixels->area, more});
    }

private:
    void drawPointer(const X11Screen::Pixels& pixels) {
        if (!hasCursor_) return;
        XFixesCursorImage* cursor = XFixesGetCursorImage(screen_.display());
        if (!cursor) return;
        auto* data = const_cast<std::uint8_t*>(pixels.view.data);
        int left = cursor->x - cursor->xhot - pixels.area.x, top = cursor->y - cursor->yhot - pixels.area.y;
        for (int row = 0; row < cursor->height; ++row) {
            int y = top + row;
            if (y < 0 || y >= pixels.view.height) continue;
            for (int column = 0; column < cursor->width; ++column) {
                int x = left + column;
                if (x < 0 || x >= pixels.view.width) continue;
                blend(data + y * pixels.view.stride + x * 4, pixels.view.order,
                      cursor->pixels[row * cursor->width + column]);
            }
        }
        XFree(cursor);
    }

    X11Screen screen_;
    Damage damage_ = 0;
    int damageEvent_ = 0;
    int cursorEvent_ = 0;
    bool hasCursor_ = false;
};

}  // namespace

Result<std::unique_ptr<ScreenFrames>> openScreenFrames() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return fail("cannot open display: DISPLAY is not set");
    auto frames = std::make_unique<X11ScreenFrames>(name);
    if (auto opened = frames->open(); !opened) return std::unexpected(opened.error());
    return frames;
}

}  // namespace quorbit
