// SendInput under Wine. Wine accelerates relative motion, so only directions, clicks and typed
// text are asserted.
#include <thread>

#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win32.hpp"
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

TEST(WindowsInput, MoveByGoesTheGivenWay) {
    ClickCounter cover;  // a window of our own under the pointer, as on a desktop
    auto adapter = makeInput();
    struct Case {
        std::int64_t dx, dy;
        int sx, sy;  // expected sign of the motion
    };
    // Only the low 32 bits count: 2^32 - 50 is -50.
    for (const auto& c : std::vector<Case>{{0, -50, 0, -1}, {0, 50, 0, 1}, {-50, 0, -1, 0}, {50, 0, 1, 0},
                                           {-40, 30, -1, 1}, {0, 4294967246, 0, -1}}) {
        auto moved = after([&] { adapter->MoveBy(c.dx, c.dy); });
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(moved.x), c.sx) << c.dx << "," << c.dy << " moved " << moved.x << "," << moved.y;
        EXPECT_EQ(sign(moved.y), c.sy) << c.dx << "," << c.dy << " moved " << moved.x << "," << moved.y;
    }
}

TEST(WindowsInput, ClicksReachTheWindowUnderThePointer) {
    ClickCounter counter;
    centre();
    auto adapter = makeInput();
    adapter->Click(MouseButton::Left);
    adapter->Click(MouseButton::Right);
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
    auto adapter = makeInput();
    adapter->Press(letterKey('h'));
    adapter->TypeText("X");
    adapter->Press(NamedKey::Backspace);
    adapter->Press(letterKey('i'));
    adapter->TypeText(" caf\u00e9 \U0001F600");
    adapter->TypeText(std::string("no\0pe", 6));  // a NUL: nothing is typed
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
        NamedKey key;
        WPARAM vk;
        bool extended;
    };
    const std::vector<Case> cases{{NamedKey::Left, VK_LEFT, true},       {NamedKey::Up, VK_UP, true},
                                  {NamedKey::Home, VK_HOME, true},       {NamedKey::End, VK_END, true},
                                  {NamedKey::Delete, VK_DELETE, true},   {NamedKey::Backspace, VK_BACK, false},
                                  {NamedKey::Enter, VK_RETURN, false},   {NamedKey::Escape, VK_ESCAPE, false},
                                  {NamedKey::F5, VK_F5, false},          {letterKey('a'), 'A', false},
                                  {letterKey('z'), 'Z', false}};
    // Typed line breaks, tabs and backspaces are the real keys: applications act on those, not on
    // the same characters sent as text.
    const std::vector<std::pair<std::string, WPARAM>> typed{
        {"\n", VK_RETURN}, {"\r", VK_RETURN}, {"\t", VK_TAB}, {"\b", VK_BACK}};
    auto adapter = makeInput();
    for (const auto& c : cases) adapter->Press(c.key);
    for (const auto& [text, vk] : typed) adapter->TypeText(text);
    ClickCounter::pump();
    DestroyWindow(window);

    ASSERT_EQ(downs.size(), cases.size() + typed.size());
    auto expectKey = [](std::pair<WPARAM, LPARAM> down, WPARAM vk, bool extended, const std::string& what) {
        auto [got, lParam] = down;
        EXPECT_EQ(got, vk) << what;
        EXPECT_EQ((lParam >> 16) & 0xFF, MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)) << what;
        EXPECT_NE((lParam >> 16) & 0xFF, 0) << what;
        EXPECT_EQ(bool(lParam & (1 << 24)), extended) << what;
    };
    for (size_t i = 0; i < cases.size(); ++i)
        expectKey(downs[i], cases[i].vk, cases[i].extended, std::to_string(static_cast<int>(cases[i].key)));
    for (size_t i = 0; i < typed.size(); ++i)
        expectKey(downs[cases.size() + i], typed[i].second, false, "typed " + std::to_string(typed[i].first[0]));
}
