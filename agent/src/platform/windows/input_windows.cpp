#include <atomic>
#include <map>
#include <span>

#include "core/log.hpp"
#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_platform.hpp"

namespace quorbit {
namespace {

static_assert(sizeof(INPUT) == 40, "SendInput takes the 64-bit INPUT layout");

constexpr WORD kNextTrack = 176, kPrevTrack = 177, kPlayPause = 179;

const std::map<std::string, WORD, std::less<>>& vkByKeyName() {
    static const auto table = [] {
        std::map<std::string, WORD, std::less<>> keys{
            {"right", 39}, {"left", 37},  {"up", 38},    {"down", 40},           {"space", 32},
            {"enter", 13}, {"tab", 9},    {"esc", 27},   {"delete", 8},          {"forwarddelete", 46},
            {"home", 36},  {"end", 35},   {"f5", 116},
        };
        for (char c = 'a'; c <= 'z'; ++c) keys[std::string(1, c)] = static_cast<WORD>(65 + (c - 'a'));
        return keys;
    }();
    return table;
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

}  // namespace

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

Status WindowsInput::MoveMouse(const std::string& direction, std::int64_t distance) {
    if (direction == "u") winMoveMouseRelative(0, -distance);
    else if (direction == "d") winMoveMouseRelative(0, distance);
    else if (direction == "l") winMoveMouseRelative(-distance, 0);
    else if (direction == "r") winMoveMouseRelative(distance, 0);
    else if (direction == "click") winLeftClick();
    return ok;
}

Status WindowsInput::MoveMouseRelative(std::int64_t dx, std::int64_t dy) {
    winMoveMouseRelative(dx, dy);
    return ok;
}

Status WindowsInput::RightClick() {
    winRightClick();
    return ok;
}

Status WindowsInput::TypeText(const std::string& text) {
    winTypeText(text);
    return ok;
}

Status WindowsInput::PressKey(const std::string& key) {
    if (key == "nexttrack") winSendVK(kNextTrack);
    else if (key == "playpause") winSendVK(kPlayPause);
    else if (key == "prevtrack") winSendVK(kPrevTrack);
    else if (auto found = vkByKeyName().find(key); found != vkByKeyName().end()) winSendVK(found->second);
    else if (key.size() == 1) winTypeText(key);
    return ok;
}

Status WindowsInput::MediaControl(const std::string& action) {
    const auto& keys = vkByKeyName();
    if (action == "pp" || action == "p-p") winSendVK(kPlayPause);
    else if (action == "next" || action == "next_episode") winSendVK(kNextTrack);
    else if (action == "prev") winSendVK(kPrevTrack);
    else if (action == "skip") winSendVK(keys.at("s"));
    else if (action == "full") winSendVK(keys.at("f"));
    else if (action == "left" || action == "right") {
        winSendVK(keys.at(action));
        winSendVK(keys.at(action));
    }
    // "seek:" actions have no Windows key; they and anything else do nothing.
    return ok;
}

Status WindowsInput::GameControl(const std::string& action) { return PressKey(action); }

}  // namespace quorbit
