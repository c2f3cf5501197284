// Volume, mute and the clipboard through the system's own interfaces under Wine; brightness,
// notification and Wi-Fi send their exact scripts to powershell.exe (our stand-in here).
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "platform/platform.hpp"
#include "platform/windows/system_controls_windows.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;
using namespace std::chrono_literals;

// Wine 8's endpoint volume answers reads and refuses a new level with E_NOTIMPL ("set volume:
// Not implemented."); its audio goes to the test environment's sound server.
TEST(WindowsSystemControls, VolumeAndMuteGoThroughCoreAudioInProcess) {
    if (!underWine()) GTEST_SKIP() << "checks Wine's answers; a Windows runner may have no playback device";
    StandinPowerShell powershell;  // on PATH, to show that no PowerShell runs
    auto adapter = makeSound();
    auto level = adapter->GetVolume();
    ASSERT_TRUE(level.status) << errorText(level.status);
    EXPECT_GE(level.percent, 0);
    EXPECT_LE(level.percent, 100);

    for (std::int64_t percent : {37, 150, -5}) {
        auto set = adapter->SetVolume(percent);
        ASSERT_FALSE(set) << percent;
        EXPECT_TRUE(errorText(set).starts_with("set volume: ")) << errorText(set);
        EXPECT_EQ(errorText(set).find("endpoint"), std::string::npos) << "refused before the call: " << errorText(set);
    }

    // Wine keeps a mute state per activated interface, not per device, so it is not read back here.
    auto muted = adapter->IsMuted();
    ASSERT_TRUE(muted) << errorText(muted);
    EXPECT_TRUE(adapter->SetMute(!*muted));
    EXPECT_TRUE(adapter->SetMute(*muted));
    EXPECT_TRUE(powershell.calls().empty());
}

// As the level always read: the float as written to seven digits, rounded half up.
TEST(WindowsSystemControls, VolumeScalarToPercent) {
    for (auto [scalar, percent] : std::vector<std::pair<float, std::int64_t>>{
             {0.37f, 37}, {0.505f, 51}, {0.504f, 50}, {0.005f, 1}, {0.0f, 0}, {1.0f, 100}, {0.999999f, 100}})
        EXPECT_EQ(volumePercent(scalar), percent) << scalar;
}

TEST(WindowsSystemControls, Brightness) {
    {
        StandinPowerShell powershell;
        EXPECT_TRUE(makeBrightness()->SetBrightness(140));
        EXPECT_EQ(powershell.onlyCall().script(),
                  "(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods -ErrorAction Stop).WmiSetBrightness(1, 100)");
    }
    struct Case {
        std::string output;
        int exitCode;
        std::int64_t percent;
        bool error;
    };
    for (const auto& c : std::vector<Case>{{"70\r\n", 0, 70, false}, {"50\r\n60\r\n", 0, 50, true}, {"", 1, 50, true}}) {
        StandinPowerShell powershell(c.output, c.exitCode);
        auto level = makeBrightness()->GetBrightness();
        EXPECT_EQ(level.percent, c.percent) << c.output;
        EXPECT_EQ(!level.status, c.error) << c.output;
        EXPECT_EQ(powershell.onlyCall().script(),
                  "(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightness -ErrorAction Stop).CurrentBrightness");
    }
}

// The Win32 clipboard itself, under Wine.
TEST(WindowsSystemControls, ClipboardRoundTripsUnicodeText) {
    auto adapter = makeClipboard();
    for (auto [text, read] : std::vector<std::pair<std::string, std::string>>{
             {"\u00e9 \u2713 \u65e5\u672c \U0001F600", "\u00e9 \u2713 \u65e5\u672c \U0001F600"},
             {"say \"hi\" to $env:USERNAME\r\nand `backticks` 'quotes'", "say \"hi\" to $env:USERNAME\r\nand `backticks` 'quotes'"},
             {"  \r\n padded \t\r\n", "padded"}}) {
        ASSERT_TRUE(adapter->SetClipboard(text));
        auto got = adapter->GetClipboard();
        ASSERT_TRUE(got) << errorText(got);
        EXPECT_EQ(*got, read);
    }
    EXPECT_TRUE(errorText(adapter->SetClipboard(std::string("a\0b", 3))).starts_with("set clipboard: "));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(adapter->GetClipboard().value_or("(error)"), "");
}

// Another program holding the clipboard for a moment is waited for; one that keeps it is not.
TEST(WindowsSystemControls, ClipboardHeldElsewhereIsWaitedForBriefly) {
    for (auto [hold, succeeds] : std::vector<std::pair<std::chrono::milliseconds, bool>>{{150ms, true}, {2000ms, false}}) {
        std::promise<void> opened;
        // A window of its own, as another program's would be.
        std::thread holder([&, hold = hold] {
            HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            EXPECT_TRUE(OpenClipboard(window));
            opened.set_value();
            std::this_thread::sleep_for(hold);
            CloseClipboard();
            DestroyWindow(window);
        });
        opened.get_future().wait();
        auto start = std::chrono::steady_clock::now();
        auto set = makeClipboard()->SetClipboard("held");
        auto waited = std::chrono::steady_clock::now() - start;
        holder.join();
        EXPECT_EQ(bool(set), succeeds) << errorText(set);
        if (!succeeds) {
            EXPECT_TRUE(errorText(set).starts_with("open clipboard: ")) << errorText(set);
            EXPECT_LT(waited, 1500ms);
        }
    }
}

TEST(WindowsSystemControls, NotificationTextsTravelAsData) {
    const std::string title = "Tom's \"$HOME\" `n $(Remove-Item x) \u00e9 \u2713", message = "it\u2019s done \U0001F600\r\nnext";
    StandinPowerShell powershell;
    EXPECT_TRUE(makeNotifications()->ShowNotification(title, message));
    auto call = powershell.onlyCall();
    auto script = call.script();
    EXPECT_EQ(call.environment.at("QUORBIT_NOTIFICATION_TITLE"), title);
    EXPECT_EQ(call.environment.at("QUORBIT_NOTIFICATION_MESSAGE"), message);
    EXPECT_EQ(script.find("Tom"), std::string::npos) << script;
    EXPECT_TRUE(script.starts_with("$title = $env:QUORBIT_NOTIFICATION_TITLE\n$message = $env:QUORBIT_NOTIFICATION_MESSAGE\n"))
        << script;
    EXPECT_NE(script.find("if (Get-Module -ListAvailable -Name BurntToast) {"), std::string::npos);
    EXPECT_NE(script.find("New-BurntToastNotification -Text $title, $message"), std::string::npos);
    // Without the module: the system's toast, the texts as XML text nodes (never markup).
    EXPECT_NE(script.find("[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime]"),
              std::string::npos);
    EXPECT_NE(script.find("CreateTextNode($title)"), std::string::npos);
    EXPECT_NE(script.find("CreateTextNode($message)"), std::string::npos);
}

// The adapter is the wireless one whatever its name; enabled but not connected is on.
TEST(WindowsSystemControls, WiFi) {
    const std::string adapter = "$adapter = Get-NetAdapter -Physical -ErrorAction SilentlyContinue | "
                                "Where-Object { $_.NdisPhysicalMedium -eq 9 } | Select-Object -First 1\n";
    for (auto [output, on] : std::vector<std::pair<std::string, bool>>{
             {"Up\r\n", true}, {"up", true}, {"Disconnected", true}, {"Disabled", false}, {"Not Present", false}, {"", false}}) {
        StandinPowerShell powershell(output);
        auto state = makeNetwork()->GetWiFiState();
        ASSERT_TRUE(state) << output;
        EXPECT_EQ(*state, on) << output;
        EXPECT_EQ(powershell.onlyCall().script(), adapter + "if ($adapter) { $adapter.Status }");
    }
    struct Case {
        std::string output;
        std::string error;
    };
    for (bool enabled : {true, false}) {
        for (const auto& [output, error] : std::vector<Case>{
                 {"not administrator\r\n", "set Wi-Fi: turning the Wi-Fi adapter on or off needs administrator rights; "
                                             "run the agent as administrator"},
                 {"no adapter", "set Wi-Fi: this PC has no Wi-Fi adapter"},
                 {"", "exit status 1"}}) {
            StandinPowerShell powershell(output, 1);
            EXPECT_EQ(errorText(makeNetwork()->SetWiFi(enabled)), error);
            auto script = powershell.onlyCall().script();
            EXPECT_TRUE(script.starts_with(adapter)) << script;
            EXPECT_TRUE(script.ends_with(enabled ? "$adapter | Enable-NetAdapter -Confirm:$false -ErrorAction Stop"
                                                 : "$adapter | Disable-NetAdapter -Confirm:$false -ErrorAction Stop"))
                << script;
            EXPECT_EQ(script.find("Wi-Fi\""), std::string::npos) << "the adapter's name: " << script;
        }
    }
}

TEST(WindowsSystemControls, ShutdownRefusesUnknownActions) {
    auto result = makePower()->Shutdown("hibernate");
    ASSERT_FALSE(result);
    EXPECT_EQ(errorText(result), "unknown action: hibernate");
    EXPECT_FALSE(makePower()->Shutdown("Shutdown"));  // case-sensitive
}

// Shut down and restart run shutdown.exe; sleep calls the power API itself (Wine's answers yes and
// does nothing), so no rundll32 runs.
TEST(WindowsSystemControls, PowerActionsRunAtOnce) {
    TempDir tools;
    for (auto name : {"shutdown.exe", "rundll32.exe"})
        std::filesystem::copy_file(StandinPowerShell::programPath(), tools.path() / name);
    StandinPowerShell recorder;
    ScopedEnvironment path({{"PATH", tools.str() + ";" + environmentValue("PATH")}});
    // On Windows itself sleep would suspend the machine the tests run on.
    std::vector<std::string> actions{"shutdown", "restart"};
    if (underWine()) actions.push_back("sleep");
    for (const auto& action : actions) EXPECT_TRUE(makePower()->Shutdown(action)) << action;
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/s", "/t", "0"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"/r", "/t", "0"}));
}
