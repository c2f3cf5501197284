// SendInput under Wine. Wine accelerates relative motion, so only directions, clicks and typed
// text are asserted.
#include <thread>

#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

namespace {

// A window of our own that counts the clicks it receives.
struct ClickCounter {
    static inline int left = 0, right = 0;
    HWND window = nullptr;

    ClickCounter() {
        WNDCLASSW type{};
        type.lpfnWndProc = [](HWND h, UINT message, WPARAM w, LPARAM l) -> LRESULT {
            if (message == WM_LBUTTONUP) ++left;
            if (message == WM_RBUTTONUP) ++right;
            return DefWindowProcW(h, message, w, l);
        };
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"QuorbitClickCounter";
        RegisterClassW(&type);
        window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"clicks", WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080,
                                 nullptr, nullptr, type.hInstance, nullptr);
        pump();
    }
    ~ClickCounter() { DestroyWindow(window); }
    static void pump() {
        auto until = std::chrono::steady_clock::now() + 500ms;
        MSG message;
        while (std::chrono::steady_clock::now() < until) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(10ms);
        }
    }
};


struct Point {
    int x = 0, y = 0;
};

// Where Wine has the pointer. Wine 8 keeps relative SendInput motion to itself (the X pointer,
// as xdotool sees it, stays put), so the pointer is read on the Windows side.
Point pointer() {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

void centre() {
    SetCursorPos(960, 540);
    std::this_thread::sleep_for(200ms);
}

Point after(const std::function<void()>& action) {
    centre();
    Point before = pointer();
    action();
    std::this_thread::sleep_for(300ms);
    Point now = pointer();
    return {now.x - before.x, now.y - before.y};
}

}  // namespace

TEST(WindowsInput, MoveMouseGoesTheNamedWay) {
    ClickCounter cover;  // a window of our own under the pointer, as on a desktop
    WindowsInput adapter;
    struct Case {
        std::string direction;
        std::int64_t distance;
        int sx, sy;  // expected sign of the motion
    };
    for (const auto& c : std::vector<Case>{{"u", 50, 0, -1}, {"d", 50, 0, 1}, {"l", 50, -1, 0}, {"r", 50, 1, 0},
                                           {"u", -50, 0, 1}, {"up", 50, 0, 0}, {"R", 50, 0, 0}}) {
        auto moved = after([&] { EXPECT_TRUE(adapter.MoveMouse(c.direction, c.distance)); });
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(moved.x), c.sx) << c.direction << " " << c.distance << " moved " << moved.x << "," << moved.y;
        EXPECT_EQ(sign(moved.y), c.sy) << c.direction << " " << c.distance << " moved " << moved.x << "," << moved.y;
    }
    auto diagonal = after([&] { adapter.MoveMouseRelative(-40, 30); });
    EXPECT_LT(diagonal.x, 0);
    EXPECT_GT(diagonal.y, 0);
}

TEST(WindowsInput, ClicksReachTheWindowUnderThePointer) {
    ClickCounter counter;
    centre();
    WindowsInput adapter;
    EXPECT_TRUE(adapter.MoveMouse("click", 50));
    EXPECT_TRUE(adapter.RightClick());
    ClickCounter::pump();
    EXPECT_EQ(ClickCounter::left, 1);
    EXPECT_EQ(ClickCounter::right, 1);
}

TEST(WindowsInput, KeysAndTextArriveInTheFocusedField) {
    HWND field = CreateWindowExW(WS_EX_TOPMOST, L"EDIT", L"", WS_POPUP | WS_VISIBLE | ES_MULTILINE, 100, 100, 600, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(field);
    SetForegroundWindow(field);
    SetFocus(field);
    ClickCounter::pump();
    WindowsInput adapter;
    // Table keys press the key; a one-byte name is typed; anything else does nothing.
    for (auto key : {"h", "X", "Enter", "\u00e9", "up!", "delete", "i"}) EXPECT_TRUE(adapter.PressKey(key)) << key;
    EXPECT_TRUE(adapter.TypeText(" caf\u00e9 \U0001F600"));
    EXPECT_TRUE(adapter.TypeText(std::string("no\0pe", 6)));  // a NUL: nothing is typed
    for (auto action : {"seek:30", "PP", "anything"}) EXPECT_TRUE(adapter.MediaControl(action)) << action;
    ClickCounter::pump();
    wchar_t text[256] = {};
    GetWindowTextW(field, text, 256);
    DestroyWindow(field);
    EXPECT_EQ(fromWide(text), "hi caf\u00e9 \U0001F600");
}

// Each key as a keyboard sends it: the scan code, and the extended flag for the navigation keys
// (without it they are the numeric keypad's). Read from the key messages a window receives.
TEST(WindowsInput, KeysCarryScanCodesAndTheExtendedFlag) {
    static std::vector<std::pair<WPARAM, LPARAM>> downs;
    downs.clear();
    WNDCLASSW type{};
    type.lpfnWndProc = [](HWND h, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_KEYDOWN) downs.emplace_back(w, l);
        return DefWindowProcW(h, message, w, l);
    };
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"QuorbitKeyRecorder";
    RegisterClassW(&type);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"keys", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                  nullptr, nullptr, type.hInstance, nullptr);
    ASSERT_TRUE(window);
    SetForegroundWindow(window);
    SetFocus(window);
    ClickCounter::pump();

    struct Case {
        std::string key;
        WPARAM vk;
        bool extended;
        bool typed = false;  // in a text, not as a key name
    };
    // Typed line breaks, tabs and backspaces are the real keys: applications act on those, not on
    // the same characters sent as text.
    const std::vector<Case> cases{{"left", VK_LEFT, true},  {"up", VK_UP, true},     {"home", VK_HOME, true},
                                  {"end", VK_END, true},    {"forwarddelete", VK_DELETE, true},
                                  {"delete", VK_BACK, false}, {"enter", VK_RETURN, false}, {"a", 'A', false},
                                  {"\n", VK_RETURN, false, true}, {"\r", VK_RETURN, false, true},
                                  {"\t", VK_TAB, false, true}, {"\b", VK_BACK, false, true}};
    WindowsInput adapter;
    for (const auto& c : cases) {
        if (c.typed) adapter.TypeText(c.key);
        else adapter.PressKey(c.key);
    }
    ClickCounter::pump();
    DestroyWindow(window);

    ASSERT_EQ(downs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        auto [vk, lParam] = downs[i];
        EXPECT_EQ(vk, cases[i].vk) << cases[i].key;
        EXPECT_EQ((lParam >> 16) & 0xFF, MapVirtualKeyW(static_cast<UINT>(cases[i].vk), MAPVK_VK_TO_VSC)) << cases[i].key;
        EXPECT_NE((lParam >> 16) & 0xFF, 0) << cases[i].key;
        EXPECT_EQ(bool(lParam & (1 << 24)), cases[i].extended) << cases[i].key;
    }
}
