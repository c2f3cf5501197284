// Volume, mute, brightness, clipboard, notification and Wi-Fi: each sends its exact script to
// powershell.exe (our stand-in here) and reads the answer.
#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/windows/windows_adapter.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

namespace {

const char* kAudioIds[] = {"5CDF2C82-841E-4546-9722-0CF74078229A", "A95664D2-9614-4F35-A746-DE8DB63617E6",
                           "D666063F-1587-4E43-81F1-B948E807363F", "BCDE0395-E52F-467C-8E3D-C4579291692E"};

bool endsWith(const std::string& text, const std::string& tail) { return text.ends_with(tail); }

}  // namespace

TEST(WindowsSystemControls, SetVolumeSendsTheClampedLevelWithTheAudioDeclaration) {
    WindowsAdapter adapter;
    for (auto [percent, call] : std::vector<std::pair<int, std::string>>{
             {37, "[Audio]::SetVol(0.370000)"}, {150, "[Audio]::SetVol(1.000000)"}, {-5, "[Audio]::SetVol(0.000000)"}}) {
        StandinPowerShell powershell;
        EXPECT_TRUE(adapter.SetVolume(percent));
        auto script = powershell.onlyCall().script();
        EXPECT_TRUE(endsWith(script, "Add-Type -TypeDefinition $sig -Language CSharp\n" + call)) << script;
        EXPECT_TRUE(script.starts_with("$sig = @'\n")) << script;
        for (auto id : kAudioIds) EXPECT_NE(script.find(id), std::string::npos) << id;
    }
}

TEST(WindowsSystemControls, AudioDeclarationListsTheVolumeInterfaceInSlotOrder) {
    StandinPowerShell powershell;
    WindowsAdapter().SetVolume(50);
    auto script = powershell.onlyCall().script();
    size_t at = 0;
    for (auto method : {"RegisterControlChangeNotify", "UnregisterControlChangeNotify", "GetChannelCount",
                        "SetMasterVolumeLevel(", "SetMasterVolumeLevelScalar", "GetMasterVolumeLevel(",
                        "GetMasterVolumeLevelScalar", "SetChannelVolumeLevel(", "SetChannelVolumeLevelScalar",
                        "GetChannelVolumeLevel(", "GetChannelVolumeLevelScalar", "SetMute(", "GetMute(",
                        "GetDefaultAudioEndpoint(0, 1", "Activate(ref iid, 1, IntPtr.Zero"}) {
        auto found = script.find(method, at);
        ASSERT_NE(found, std::string::npos) << method << " missing or out of order";
        at = found;
    }
}

TEST(WindowsSystemControls, AudioQueriesParseTheAnswer) {
    struct Case {
        std::string output;
        int exitCode;
        std::int64_t volume;
        bool volumeError;
    };
    for (const auto& c : std::vector<Case>{{"0.37\r\n", 0, 37, false},
                                           {"0.505", 0, 51, false},
                                           {"0.504", 0, 50, false},
                                           {"1", 0, 100, false},
                                           {"loud", 0, 50, true},
                                           {"0.9", 1, 50, true}}) {
        StandinPowerShell powershell(c.output, c.exitCode);
        auto level = WindowsAdapter().GetVolume();
        EXPECT_EQ(level.percent, c.volume) << c.output;
        EXPECT_EQ(!level.status, c.volumeError) << c.output;
        auto script = powershell.onlyCall().script();
        EXPECT_TRUE(endsWith(script, "-Language CSharp -ErrorAction SilentlyContinue\n[Audio]::GetVol()")) << script;
    }
    {
        StandinPowerShell powershell("0.9", 1);
        EXPECT_EQ(errorText(WindowsAdapter().GetVolume().status), "exit status 1");
    }
}

TEST(WindowsSystemControls, MuteReadsTrueWithoutRegardToCaseAndSendsTheFlag) {
    for (auto [output, muted] : std::vector<std::pair<std::string, bool>>{{"true", true}, {"True\r\n", true}, {"False", false}, {"", false}}) {
        StandinPowerShell powershell(output);
        auto result = WindowsAdapter().IsMuted();
        ASSERT_TRUE(result) << output;
        EXPECT_EQ(*result, muted) << output;
        EXPECT_TRUE(endsWith(powershell.onlyCall().script(), "-ErrorAction SilentlyContinue\n[Audio]::GetMute()"));
    }
    {
        StandinPowerShell powershell("True", 2);
        EXPECT_FALSE(WindowsAdapter().IsMuted());
    }
    for (auto [flag, call] : std::vector<std::pair<bool, std::string>>{{true, "[Audio]::SetMute($true)"}, {false, "[Audio]::SetMute($false)"}}) {
        StandinPowerShell powershell;
        EXPECT_TRUE(WindowsAdapter().SetMute(flag));
        EXPECT_TRUE(endsWith(powershell.onlyCall().script(), "-ErrorAction SilentlyContinue\n" + call));
    }
}

TEST(WindowsSystemControls, Brightness) {
    {
        StandinPowerShell powershell;
        EXPECT_TRUE(WindowsAdapter().SetBrightness(140));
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
        auto level = WindowsAdapter().GetBrightness();
        EXPECT_EQ(level.percent, c.percent) << c.output;
        EXPECT_EQ(!level.status, c.error) << c.output;
        EXPECT_EQ(powershell.onlyCall().script(),
                  "(Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightness -ErrorAction Stop).CurrentBrightness");
    }
}

TEST(WindowsSystemControls, ClipboardTextTravelsOnStandardInputOnly) {
    std::string text = "say \"hi\" to $env:USERNAME\r\nand `backticks` 'quotes' \u00e9";
    {
        StandinPowerShell powershell;
        EXPECT_TRUE(WindowsAdapter().SetClipboard(text));
        auto call = powershell.onlyCall();
        EXPECT_EQ(call.script(), "$in = [Console]::In.ReadToEnd(); Set-Clipboard -Value $in");
        EXPECT_EQ(call.input, text);
    }
    {
        StandinPowerShell powershell("  line one\r\nline two \r\n");
        auto clip = WindowsAdapter().GetClipboard();
        ASSERT_TRUE(clip);
        EXPECT_EQ(*clip, "line one\r\nline two");
        EXPECT_EQ(powershell.onlyCall().script(), "Get-Clipboard -Raw");
    }
}

TEST(WindowsSystemControls, NotificationTextsAreLiteralStrings) {
    StandinPowerShell powershell;
    EXPECT_TRUE(WindowsAdapter().ShowNotification("Tom's \"$HOME\" `n", "it\u2019s done"));
    auto script = powershell.onlyCall().script();
    EXPECT_TRUE(script.starts_with("$title = 'Tom''s \"$HOME\" `n'\n$message = 'it\u2019\u2019s done'\n")) << script;
    EXPECT_NE(script.find("if (Get-Module -ListAvailable -Name BurntToast) {"), std::string::npos);
    EXPECT_NE(script.find("New-BurntToastNotification -Text $title, $message"), std::string::npos);
    EXPECT_NE(script.find("Write-Output \"Notification: $title - $message\""), std::string::npos);
}

TEST(WindowsSystemControls, WiFi) {
    for (auto [output, up] : std::vector<std::pair<std::string, bool>>{{"Up\r\n", true}, {"up", true}, {"Disabled", false}, {"", false}}) {
        StandinPowerShell powershell(output);
        auto state = WindowsAdapter().GetWiFiState();
        ASSERT_TRUE(state) << output;
        EXPECT_EQ(*state, up) << output;
        EXPECT_EQ(powershell.onlyCall().script(), "(Get-NetAdapter -Name \"Wi-Fi\" -ErrorAction SilentlyContinue).Status");
    }
    for (auto [flag, script] : std::vector<std::pair<bool, std::string>>{
             {true, "Enable-NetAdapter -Name \"Wi-Fi\" -Confirm:$false"}, {false, "Disable-NetAdapter -Name \"Wi-Fi\" -Confirm:$false"}}) {
        StandinPowerShell powershell("", 1);
        EXPECT_EQ(errorText(WindowsAdapter().SetWiFi(flag)), "exit status 1");  // no administrator rights
        EXPECT_EQ(powershell.onlyCall().script(), script);
    }
}

TEST(WindowsSystemControls, ShutdownRefusesUnknownActions) {
    auto result = WindowsAdapter().Shutdown("hibernate");
    ASSERT_FALSE(result);
    EXPECT_EQ(errorText(result), "unknown action: hibernate");
    EXPECT_FALSE(WindowsAdapter().Shutdown("Shutdown"));  // case-sensitive
}

TEST(WindowsSystemControls, PowerActionsRunTheirToolsAtOnce) {
    TempDir tools;
    for (auto name : {"shutdown.exe", "rundll32.exe"})
        std::filesystem::copy_file(StandinPowerShell::programPath(), tools.path() / name);
    StandinPowerShell recorder;
    ScopedEnvironment path({{"PATH", tools.str() + ";" + environmentValue("PATH")}});
    for (auto action : {"shutdown", "restart", "sleep"}) EXPECT_TRUE(WindowsAdapter().Shutdown(action)) << action;
    auto calls = recorder.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/s", "/t", "0"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"/r", "/t", "0"}));
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"powrprof.dll,SetSuspendState", "0,1,0"}));
}
