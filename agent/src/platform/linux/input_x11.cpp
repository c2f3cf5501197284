// Mouse and keyboard through XTest on $DISPLAY. Without a display every operation does nothing.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/linux/x11_display.hpp"  // first: the X headers must precede ours

#include "core/utf8.hpp"
#include "platform/platform.hpp"

namespace quorbit {
namespace {

KeySym keysymFor(NamedKey key) {
    switch (key) {
        case NamedKey::Right: return XK_Right;
        case NamedKey::Left: return XK_Left;
        case NamedKey::Up: return XK_Up;
        case NamedKey::Down: return XK_Down;
        case NamedKey::Space: return XK_space;
        case NamedKey::Enter: return XK_Return;
        case NamedKey::Tab: return XK_Tab;
        case NamedKey::Escape: return XK_Escape;
        case NamedKey::Backspace: return XK_BackSpace;
        case NamedKey::Delete: return XK_Delete;
        case NamedKey::Home: return XK_Home;
        case NamedKey::End: return XK_End;
        case NamedKey::F5: return XK_F5;
        case NamedKey::NextTrack: return XF86XK_AudioNext;
        case NamedKey::PlayPause: return XF86XK_AudioPlay;
        case NamedKey::PrevTrack: return XF86XK_AudioPrev;
        default: return XK_a + (static_cast<int>(key) - static_cast<int>(NamedKey::A));
    }
}

// The keysym that types a character; control characters other than line breaks, tab and
// backspace type nothing.
KeySym keysymFor(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r': return XK_Return;
        case U'\t': return XK_Tab;
        case U'\b': return XK_BackSpace;
        default: break;
    }
    if (c < 0x20 || c == 0x7f) return NoSymbol;
    if (c < 0x7f || (c >= 0xa0 && c <= 0xff)) return c;
    return 0x01000000 | c;
}

// Characters that no key produces are put on spare keycodes (ones the keymap leaves empty). The
// mapping stays after the key is typed, so a client that reads its events late still sees the
// character; spare keycodes are reused least recently mapped first.
class SpareKeys {
public:
    KeyCode keycodeFor(Display* display, KeySym symbol) {
        if (display != display_) reset(display);
        if (auto found = mapped_.find(symbol); found != mapped_.end()) return found->second;
        if (spare_.empty()) return 0;
        KeyCode code = spare_[next_ % spare_.size()];
        ++next_;
        std::erase_if(mapped_, [code](const auto& entry) { return entry.second == code; });
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        XSync(display, False);
        mapped_[symbol] = code;
        return code;
    }

private:
    void reset(Display* display) {
        display_ = display;
        mapped_.clear();
        spare_.clear();
        next_ = 0;
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (!symbols) return;
        for (int code = low; code <= high; ++code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i) empty = empty && symbols[(code - low) * perCode + i] == NoSymbol;
            if (empty) spare_.push_back(static_cast<KeyCode>(code));
        }
        XFree(symbols);
    }

    Display* display_ = nullptr;
    std::vector<KeyCode> spare_;
    std::map<KeySym, KeyCode> mapped_;
    size_t next_ = 0;
};

SpareKeys& spareKeys() {  // used only under the display lock
    static SpareKeys keys;
    return keys;
}

void tapKeysym(Display* display, KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    bool shifted = false;
    if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != symbol) {
        shifted = XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
        if (!shifted) code = 0;
    }
    if (code == 0) code = spareKeys().keycodeFor(display, symbol);
    if (code == 0) return;
    KeyCode shift = shifted ? XKeysymToKeycode(display, XK_Shift_L) : 0;
    if (shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
}

void typeText(const std::string& text) {
    // A NUL cannot be typed and makes the whole text untypeable, as on every platform.
    if (text.find('\0') != std::string::npos) return;
    withDisplay([&](Display* display) {
        for (char32_t c : decodeUtf8Lossy(text))
            if (KeySym symbol = keysymFor(c); symbol != NoSymbol) tapKeysym(display, symbol);
        XFlush(display);
    });
}

void click(unsigned button) {
    withDisplay([&](Display* display) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
    });
}

// Only the low 32 bits of each offset count, as the platforms' event records hold 32 bits.
int low32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

class LinuxInput final : public Input {
public:
    void MoveBy(std::int64_t dx, std::int64_t dy) override {
        withDisplay([&](Display* display) {
            XTestFakeRelativeMotionEvent(display, low32(dx), low32(dy), CurrentTime);
            XFlush(display);
        });
    }
    void MoveTo(int x, int y) override {
        withDisplay([&](Display* display) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XFlush(display);
        });
    }
    void Click(MouseButton button) override { click(button == MouseButton::Right ? Button3 : Button1); }
    void Press(NamedKey key) override {
        withDisplay([&](Display* display) {
            tapKeysym(display, keysymFor(key));
            XFlush(display);
        });
    }
    void TypeText(const std::string& text) override { typeText(text); }
};

}  // namespace

std::unique_ptr<Input> makeInput() { return std::make_unique<LinuxInput>(); }

}  // namespace quorbit
