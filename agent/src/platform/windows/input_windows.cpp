#include <atomic>
#include <span>

#include "core/log.hpp"
#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit {
namespace {

static_assert(sizeof(INPUT) == 40, "SendInput takes the 64-bit INPUT layout");

WORD vkFor(NamedKey key) {
    switch (key) {
        case NamedKey::Right: return VK_RIGHT;
        case NamedKey::Left: return VK_LEFT;
        case NamedKey::Up: return VK_UP;
        case NamedKey::Down: return VK_DOWN;
        case NamedKey::Space: return VK_SPACE;
        case NamedKey::Enter: return VK_RETURN;
        case NamedKey::Tab: return VK_TAB;
        case NamedKey::Escape: return VK_ESCAPE;
        case NamedKey::Backspace: return VK_BACK;
        case NamedKey::Delete: return VK_DELETE;
        case NamedKey::Home: return VK_HOME;
        case NamedKey::End: return VK_END;
        case NamedKey::F5: return VK_F5;
        case NamedKey::NextTrack: return VK_MEDIA_NEXT_TRACK;
        case NamedKey::PlayPause: return VK_MEDIA_PLAY_PAUSE;
        case NamedKey::PrevTrack: return VK_MEDIA_PREV_TRACK;
        default: return static_cast<WORD>('A' + (static_cast<int>(key) - static_cast<int>(NamedKey::A)));
    }
}

// Windows refuses injected input while a window of a higher integrity level has the focus (an
// elevated program, the UAC prompt), without saying why. One log line per run of refused
// events: the adapter does not know which connection sent them.
std::atomic<bool> inputRefused{false};

// One SendInput call for events that belong together (a key's down and up), so that no other
// input comes between them.
void sendInputs(std::span<INPUT> inputs) {
    if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size()) {
        inputRefused.store(false, std::memory_order_relaxed);
        return;
    }
    if (!inputRefused.exchange(true, std::memory_order_relaxed))
        logf("[PERMISSIONS] Windows refused the injected input ({}); a window of a higher integrity level, such as an "
             "elevated program, may have the focus",
             lastErrorText());
}

void sendMouse(LONG dx, LONG dy, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    sendInputs({&input, 1});
}

// A key's down and up.
void sendKeyStroke(WORD vk, WORD scan, DWORD flags) {
    INPUT stroke[2]{};
    for (INPUT& input : stroke) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = scan;
        input.ki.dwFlags = flags;
    }
    stroke[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    sendInputs(stroke);
}

// Keys that a keyboard sends with the E0 prefix. Without the flag the navigation keys arrive as
// their numeric-keypad twins, which type digits while Num Lock is on.
bool isExtendedKey(WORD vk) {
    switch (vk) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_SNAPSHOT: case VK_INSERT: case VK_DELETE: case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_DIVIDE:
    case VK_NUMLOCK: case VK_RCONTROL: case VK_RMENU:
        return true;
    default:
        return vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2;  // browser, volume, media and launch keys
    }
}

// The characters that applications expect as keys, as the Linux side types them too.
WORD controlKey(wchar_t unit) {
    switch (unit) {
        case L'\n': case L'\r': return VK_RETURN;
        case L'\t': return VK_TAB;
        case L'\b': return VK_BACK;
        default: return 0;
    }
}

void winMoveMouseRelative(std::int64_t dx, std::int64_t dy) {
    sendMouse(static_cast<LONG>(static_cast<std::uint32_t>(dx)), static_cast<LONG>(static_cast<std::uint32_t>(dy)),
              MOUSEEVENTF_MOVE);
}

void winLeftClick() {
    sendMouse(0, 0, MOUSEEVENTF_LEFTDOWN);
    sendMouse(0, 0, MOUSEEVENTF_LEFTUP);
}

void winRightClick() {
    sendMouse(0, 0, MOUSEEVENTF_RIGHTDOWN);
    sendMouse(0, 0, MOUSEEVENTF_RIGHTUP);
}

// The key's scan code travels with it, as a keyboard's would: programs that read scan codes
// (games, remote desktops) see the key too.
void winSendVK(std::uint16_t vk) {
    auto scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    sendKeyStroke(vk, scan, isExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
}

// Every UTF-16 unit on its own, surrogates included, except line breaks, tabs and backspaces,
// which are their keys; a text that cannot convert types nothing.
void winTypeText(const std::string& text) {
    auto wide = toWide(text);
    if (!wide) return;
    for (wchar_t unit : *wide) {
        if (WORD vk = controlKey(unit)) winSendVK(vk);
        else sendKeyStroke(0, unit, KEYEVENTF_UNICODE);
    }
}

class WindowsInput final : public Input {
public:
    void MoveBy(std::int64_t dx, std::int64_t dy) override { winMoveMouseRelative(dx, dy); }
    void MoveTo(int x, int y) override { SetCursorPos(x, y); }
    void Click(MouseButton button) override { button == MouseButton::Right ? winRightClick() : winLeftClick(); }
    void Press(NamedKey key) override { winSendVK(vkFor(key)); }
    void TypeText(const std::string& text) override { winTypeText(text); }
};

}  // namespace

std::unique_ptr<Input> makeInput() { return std::make_unique<WindowsInput>(); }

}  // namespace quorbit
