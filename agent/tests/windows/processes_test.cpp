// Process list and kill, windowed and Start-menu apps, one-shot command lines, system facts.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "core/process_windows.hpp"
#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

namespace {

// A child that sleeps until it is killed.
PROCESS_INFORMATION startSleeper() {
    ScopedEnvironment sleep({{"QUORBIT_STANDIN_SLEEP_MS", "60000"}});
    HANDLE nul = openNullDevice(GENERIC_READ);
    auto started = createProcessWithHandles(StandinPowerShell::programPath(), "powershell.exe", nul, nul, nul);
    CloseHandle(nul);
    EXPECT_TRUE(started);
    return started.value_or(PROCESS_INFORMATION{});
}

}  // namespace

TEST(WindowsProcesses, TaskListHasOneRowPerNameLargestFirst) {
    auto tasks = makeProcesses()->GetTaskList();
    ASSERT_TRUE(tasks);
    ASSERT_FALSE(tasks->empty());
    EXPECT_LE(tasks->size(), 100u);
    std::set<std::string> names;
    bool sawSelf = false;
    for (size_t i = 0; i < tasks->size(); ++i) {
        const auto& task = (*tasks)[i];
        EXPECT_TRUE(names.insert(task.name).second) << "twice: " << task.name;
        EXPECT_GE(std::stod(task.memory), 0.0);
        EXPECT_EQ(task.memory.find('.'), task.memory.size() - 2) << task.memory;  // one decimal
        if (i > 0) {
            EXPECT_GE(std::stod((*tasks)[i - 1].memory), std::stod(task.memory));
        }
        if (task.name == "windows_tests.exe") {
            sawSelf = true;
            EXPECT_EQ(task.pid, GetCurrentProcessId());
        }
    }
    EXPECT_TRUE(sawSelf);
}

TEST(WindowsProcesses, KillEndsTheProcessAtOnceWithExitCodeOne) {
    auto sleeper = startSleeper();
    ASSERT_TRUE(sleeper.hProcess);
    EXPECT_TRUE(makeProcesses()->KillProcess(sleeper.dwProcessId));
    EXPECT_EQ(WaitForSingleObject(sleeper.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(sleeper.hProcess, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(sleeper.hProcess);
    CloseHandle(sleeper.hThread);

    auto none = makeProcesses()->KillProcess(999999999);
    EXPECT_TRUE(errorText(none).starts_with("OpenProcess: ")) << errorText(none);
}

TEST(WindowsProcesses, RunningAppsParsedAndSortedWithoutRegardToCase) {
    StandinPowerShell powershell("Notes:12\r\nno colon here\r\n\r\neditor:7\r\nweird:name:x1\r\n  spaced : 42 \r\n");
    auto apps = makeApps()->GetRunningApps();
    ASSERT_TRUE(apps);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& app : *apps) got.emplace_back(app.name, app.pid);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"editor", 7}, {"Notes", 12}, {"spaced ", 42}, {"weird:name", 0}}));
    EXPECT_EQ(powershell.onlyCall().script(),
              "Get-Process | Where-Object { $_.MainWindowTitle -ne '' } | Select-Object ProcessName,Id | "
              "ForEach-Object { \"$($_.ProcessName):$($_.Id)\" }");
    StandinPowerShell failing("", 1);
    EXPECT_FALSE(makeApps()->GetRunningApps());
}

TEST(WindowsProcesses, StartMenuAppsListAndLaunch) {
    {
        StandinPowerShell powershell("Calculator\r\n  Paint \r\n\r\nTom's App\r\n\u65e5\u672c\u8a9e \u30e1\u30e2\r\n");
        auto apps = makeApps()->ListApps();
        ASSERT_TRUE(apps);
        std::vector<std::string> names;
        for (const auto& app : *apps) names.push_back(app.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Calculator", "Paint", "Tom's App", "\u65e5\u672c\u8a9e \u30e1\u30e2"}));
        auto script = powershell.onlyCall().script();
        EXPECT_NE(script.find("$env:ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\", "
                              "\"$env:APPDATA\\Microsoft\\Windows\\Start Menu\\Programs\""),
                  std::string::npos);
        EXPECT_NE(script.find("-Filter *.lnk -Recurse"), std::string::npos);
        EXPECT_TRUE(script.ends_with("$names | Sort-Object -Unique")) << script;
    }
    {
        // The name travels as data: quotes, dollars and wildcards stay text, non-ASCII survives.
        const std::string name = "Tom's $(App) [*] \u00e9 \u65e5\u672c";
        StandinPowerShell powershell("", 1);
        auto launched = makeApps()->LaunchApp(name);
        EXPECT_EQ(errorText(launched), "exit status 1");
        auto call = powershell.onlyCall();
        auto script = call.script();
        EXPECT_EQ(call.environment.at("QUORBIT_APP_NAME"), name);
        EXPECT_EQ(script.find("Tom"), std::string::npos) << script;
        EXPECT_NE(script.find("$target = $env:QUORBIT_APP_NAME\n"), std::string::npos) << script;
        EXPECT_NE(script.find("Where-Object { $_.BaseName -eq $target }"), std::string::npos) << script;
        EXPECT_NE(script.find("Invoke-Item -LiteralPath $shortcut"), std::string::npos);
        EXPECT_NE(script.find("Start-Process -FilePath $target -ErrorAction Stop"), std::string::npos);
    }
}

TEST(WindowsProcesses, SystemInfoKeysAndFallbacks) {
    StandinPowerShell powershell("87\r\n");  // the model query and the battery query both answer 87
    auto info = makeProcesses()->GetSystemInfo();
    for (auto key : {"hostname", "os_name", "os_version", "model", "ip", "cpu", "memory_total", "memory_available",
                     "battery_percent"})
        EXPECT_TRUE(info.contains(key)) << key;
    const auto& version = info["os_version"].as<std::string>();
    EXPECT_EQ(info["os_name"].as<std::string>(), "Windows " + version);
    EXPECT_NE(version.find(" Build "), std::string::npos) << version;
    EXPECT_EQ(info["model"].as<std::string>(), "87");
    EXPECT_EQ(info["battery_percent"].as<std::int64_t>(), 87);
    EXPECT_TRUE(info["memory_total"].as<std::string>().ends_with(" GB"));
    EXPECT_EQ(std::count(info["ip"].as<std::string>().begin(), info["ip"].as<std::string>().end(), '.'), 3);

    StandinPowerShell failing("", 1);
    auto fallback = makeProcesses()->GetSystemInfo();
    EXPECT_EQ(fallback["model"].as<std::string>(), "PC");
    EXPECT_EQ(fallback["battery_percent"].as<std::string>(), "N/A");
}
