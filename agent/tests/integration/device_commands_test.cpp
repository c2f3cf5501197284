// Device commands through the real agent: real X server, real sound server, real processes and
// files; stand-ins on PATH only for tools whose system cannot run here.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent_process.hpp"
#include "child_process.hpp"
#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "ws_client.hpp"

using namespace quorbit;
using namespace quorbit::test;
namespace fs = std::filesystem;

namespace {

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run(const std::string& program, std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    return runProcess(spec).output;
}

Json parsed(const std::optional<std::string>& reply) {
    auto value = parseJson(reply.value_or("null"));
    return value ? *value : Json();
}

// An agent with its own HOME, XDG folders, temporary directory and a bin folder in front of PATH
// where stand-ins are linked on demand.
class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto sub : {"home", "bin", "standin/calls", "tmp", "xdg/applications", "system-data"})
            fs::create_directories(dir_ / sub);
        agent_ = std::make_unique<AgentProcess>(std::map<std::string, std::string>{
            {"HOME", dir_ / "home"},
            {"PATH", dir_ / "bin" + ":" + std::getenv("PATH")},
            {"XDG_DATA_HOME", dir_ / "xdg"},
            {"XDG_DATA_DIRS", dir_ / "system-data"},
            {"TMPDIR", dir_ / "tmp"},
            {"STANDIN_DIR", dir_ / "standin"},
        });
        auto code = agent_->waitUntilListening();
        client_ = std::make_unique<WsClient>();
        ASSERT_EQ(client_->pair(code), R"({"success":true,"type":"auth_result"})");
    }

    // Puts a stand-in for `tool` in front of PATH, printing `output` and exiting with `status`.
    void standIn(const std::string& tool, const std::string& output = "", int status = 0) {
        fs::remove(dir_ / "bin/" + tool);
        fs::create_symlink(fs::path(QUORBIT_TEST_DATA_DIR) / "tool-standin", dir_ / "bin/" + tool);
        writeText(dir_ / "standin/" + tool + ".out", output);
        writeText(dir_ / "standin/" + tool + ".status", std::to_string(status));
    }

    // Every recorded call of the stand-ins, in order: tool name and arguments.
    std::vector<std::vector<std::string>> calls() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir_ / "standin/calls")) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> out;
        for (const auto& file : files) {
            std::string text = readText(file);
            std::vector<std::string> call;
            for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
                call.push_back(text.substr(at, end - at));
            out.push_back(call);
        }
        fs::remove_all(dir_ / "standin/calls");
        fs::create_directories(dir_ / "standin/calls");
        return out;
    }

    std::optional<std::string> ask(const std::string& message) {
        client_->sendText(message);
        return client_->read();
    }

    // Sends a command that answers nothing and waits until the agent has run it: commands of one
    // connection run in order, so the answer to a later "os" proves the earlier one is done.
    void tell(const std::string& message) {
        client_->sendText(message);
        ASSERT_EQ(ask(R"({"type":"os"})"), R"({"platform":"linux","type":"os"})") << message;
    }

    TempDir dir_;
    std::unique_ptr<AgentProcess> agent_;
    std::unique_ptr<WsClient> client_;
};

}  // namespace

TEST_F(DeviceCommands, VolumeAndMuteOnTheRealSoundServer) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server in this environment";
    auto sinkVolume = [] { return run("pactl", {"get-sink-volume", "@DEFAULT_SINK@"}); };
    struct Case {
        std::string message;
        std::string percent;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"type":"volume","value":37})", "37%", "Setting volume to 37"},
        {R"({"type":"volume","value":"64"})", "64%", "Setting volume to 64"},
        {R"({"type":"volume","value":50.5})", "0%", "Setting volume to 0"},
        {R"({"type":"volume","value":80})", "80%", "Setting volume to 80"},
        {R"({"type":"volume","value":"5e1"})", "0%", "Setting volume to 0"},
        {R"({"type":"volume","value":300})", "100%", "Setting volume to 300"},
        {R"({"type":"volume","value":-20})", "0%", "Setting volume to -20"},
        {R"({"type":"volume","value":99999999999999999999})", "100%", "Setting volume to 9223372036854775807"},
        {R"({"type":"volume"})", "0%", "Setting volume to 0"},
    };
    for (const auto& c : cases) {
        tell(c.message);
        std::string volume = sinkVolume();
        EXPECT_TRUE(std::regex_search(volume, std::regex("/ +" + c.percent + " /"))) << c.message << " gave " << volume;
        EXPECT_TRUE(agent_->waitForLine("[HANDLER] " + c.logged)) << c.logged;
    }
    tell(R"({"type":"volume","value":42})");
    EXPECT_EQ(ask(R"({"type":"get_volume"})"), R"({"type":"volume_status","value":42})");

    run("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "0"});
    tell(R"({"type":"mute"})");
    EXPECT_EQ(trimSpace(run("pactl", {"get-sink-mute", "@DEFAULT_SINK@"})), "Mute: yes");
    tell(R"({"type":"mute"})");
    EXPECT_EQ(trimSpace(run("pactl", {"get-sink-mute", "@DEFAULT_SINK@"})), "Mute: no");
}

TEST_F(DeviceCommands, SoundFailuresFollowEachCommandsRule) {
    standIn("pactl", "Connection failure: Connection refused\n", 1);
    EXPECT_EQ(ask(R"({"type":"volume","value":40})"), R"({"data":"exit status 1","type":"error"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Volume error: exit status 1"));
    EXPECT_EQ(ask(R"({"type":"get_volume"})"), R"({"type":"volume_status","value":50})");
    EXPECT_EQ(ask(R"({"type":"mute"})"), R"({"data":"exit status 1","type":"error"})");
    auto recorded = calls();
    ASSERT_EQ(recorded.size(), 3u) << "mute must not set anything after its read failed";
    EXPECT_EQ(recorded[2], (std::vector<std::string>{"pactl", "get-sink-mute", "@DEFAULT_SINK@"}));

    // A reading that fails is reported as 50 as well.
    standIn("pactl", "garbage\n", 0);
    EXPECT_EQ(ask(R"({"type":"get_volume"})"), R"({"type":"volume_status","value":50})");
}

TEST_F(DeviceCommands, BrightnessWithoutABacklight) {
    std::error_code ec;
    if (!fs::is_empty("/sys/class/backlight", ec) && !ec) GTEST_SKIP() << "this machine has a backlight";
    EXPECT_EQ(ask(R"({"type":"get_brightness"})"), R"({"type":"brightness_status","value":50})");
    EXPECT_EQ(ask(R"({"type":"brightness","value":30})"), R"({"data":"no backlight device found","type":"error"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Setting brightness to 30"));
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Brightness error: no backlight device found"));
}

TEST_F(DeviceCommands, PowerLockWifiAndNotificationsRunTheirTools) {
    for (auto tool : {"systemctl", "loginctl", "notify-send"}) standIn(tool);
    standIn("nmcli", "enabled\n");

    tell(R"({"type":"shutdown","action":"shutdown"})");
    tell(R"({"type":"shutdown","action":"restart"})");
    tell(R"({"type":"shutdown","action":"sleep"})");
    for (std::string unknown : {"hibernate", "bogus"})  // no tool, an error reply
        EXPECT_EQ(ask(R"({"type":"shutdown","action":")" + unknown + R"("})"),
                  R"({"data":"unknown action: )" + unknown + R"(","type":"error"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Shutdown action: hibernate"));
    tell(R"({"type":"lock"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Locking screen"));
    EXPECT_EQ(ask(R"({"type":"get_wifi"})"), R"({"enabled":true,"type":"wifi_status"})");
    EXPECT_EQ(ask(R"({"type":"wifi_toggle"})"), R"({"enabled":false,"type":"wifi_status"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Setting WiFi: false"));
    EXPECT_EQ(ask(R"({"type":"wifi_toggle","enabled":true})"), R"({"enabled":true,"type":"wifi_status"})");
    const std::string title = "-Say \"hi\" $HOME `id`", text = "line one\nline 'two' & <three>";
    tell(R"({"type":"notification","title":"-Say \"hi\" $HOME `id`","text":"line one\nline 'two' & <three>"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Showing notification: -Say \"hi\" $HOME `id`"));

    using Call = std::vector<std::string>;
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"systemctl", "poweroff"},
                           {"systemctl", "reboot"},
                           {"systemctl", "suspend"},
                           {"loginctl", "lock-session"},
                           {"nmcli", "radio", "wifi"},
                           {"nmcli", "radio", "wifi", "off"},
                           {"nmcli", "radio", "wifi", "on"},
                           {"notify-send", "--", title, text},
                       }));

    for (auto tool : {"loginctl", "nmcli", "notify-send", "systemctl"}) standIn(tool, "", 4);
    const std::string failed = R"({"data":"exit status 4","type":"error"})";
    EXPECT_EQ(ask(R"({"type":"lock"})"), failed);
    EXPECT_EQ(ask(R"({"type":"get_wifi"})"), failed);
    EXPECT_EQ(ask(R"({"type":"wifi_toggle","enabled":true})"), failed);
    EXPECT_EQ(ask(R"({"type":"notification","title":"t","text":"m"})"), failed);
    tell(R"({"type":"shutdown","action":"restart"})");  // its failure is not answered
}

TEST_F(DeviceCommands, ClipboardThroughXclip) {
    const std::string exact = "He said \"$5\" & left\n\ttab 'quote' `tick` \xC3\xA9";
    tell(R"({"type":"set_clipboard","text":"He said \"$5\" & left\n\ttab 'quote' `tick` \u00e9"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Setting clipboard"));
    EXPECT_EQ(run("xclip", {"-selection", "clipboard", "-o"}), exact);

    tell(R"({"type":"set_clipboard","text":"  padded text \n"})");
    EXPECT_EQ(ask(R"({"type":"get_clipboard"})"), R"({"data":"padded text","type":"clipboard_content"})");
}

TEST_F(DeviceCommands, PointerMovesAndClicks) {
    auto pointer = [] {
        std::smatch m;
        std::string out = run("xdotool", {"getmouselocation"});
        EXPECT_TRUE(std::regex_search(out, m, std::regex("x:(-?\\d+) y:(-?\\d+)"))) << out;
        return std::pair{std::stoi(m[1]), std::stoi(m[2])};
    };
    run("xdotool", {"mousemove", "500", "500"});
    struct Case {
        std::string message;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {R"({"type":"mouse","direction":"r","distance":3})", {503, 500}},
        {R"({"type":"mouse","direction":"u"})", {503, 450}},
        {R"({"type":"mouse","direction":"d","distance":-2})", {503, 448}},
        {R"({"type":"mouse","direction":"l","distance":1})", {502, 448}},
        {R"({"type":"mouse","direction":"up","distance":50})", {502, 448}},
        {R"({"type":"mouse_relative","dx":-2,"dy":3})", {500, 451}},
        {R"({"type":"mouse_relative","dx":4294967297,"dy":0})", {501, 451}},
    };
    for (const auto& c : cases) {
        tell(c.message);
        EXPECT_EQ(pointer(), c.expected) << c.message;
    }

    ChildProcess window({QUORBIT_X_TEST_WINDOW, "Clicks", "--record"});
    ASSERT_EQ(window.readLine(), "ready");
    run("xdotool", {"mousemove", "100", "100"});
    tell(R"({"type":"mouse","direction":"click"})");
    tell(R"({"type":"right_click"})");
    EXPECT_EQ(window.readLine(), "button 1");
    EXPECT_EQ(window.readLine(), "button 3");
}

TEST_F(DeviceCommands, KeysAndTextReachTheFocusedWindow) {
    ChildProcess window({QUORBIT_X_TEST_WINDOW, "Keys", "--record"});
    ASSERT_EQ(window.readLine(), "ready");
    const std::string sent[] = {
        R"({"type":"keyboard","text":"Hi \u00e9\u2713\n"})",
        R"({"type":"keyboard","text":"a\u0000b"})",  // a NUL makes the whole text untypeable
        R"({"type":"keypress","key":"enter"})",
        R"({"type":"keypress","key":"delete"})",
        R"({"type":"keypress","key":"forwarddelete"})",
        R"({"type":"keypress","key":"A"})",
        R"({"type":"keypress","key":"q"})",
        R"({"type":"keypress","key":"Enter"})",
        R"({"type":"keypress","key":"\u00e9"})",
        R"({"type":"keypress","key":"nexttrack"})",
        R"({"type":"game","action":"space"})",
        R"({"type":"media","action":"left"})",
        R"({"type":"media","action":"seek:30"})",
        R"({"type":"media","action":"PP"})",
        R"({"type":"media","action":"pp"})",
        R"({"type":"keyboard","text":"#"})",
    };
    for (const auto& message : sent) client_->sendText(message);
    const std::string expected[] = {
        "H", "i", "space", "eacute", "U2713", "Return",  // the text
        "Return", "BackSpace", "Delete", "A", "q",       // named and one-character keys
        "XF86AudioNext", "space",                        // media key, game action
        "Left", "Left", "XF86AudioPlay",                 // "left" presses twice; unknown actions nothing
        "numbersign",
    };
    for (const auto& key : expected) EXPECT_EQ(window.readLine(), "key " + key);
    // Each media command is followed by one now-playing report.
    int reports = 0;
    while (auto reply = client_->read(2s)) reports += reply->find("\"type\":\"media_state\"") != std::string::npos;
    EXPECT_EQ(reports, 4);
}

TEST_F(DeviceCommands, TaskListAndKillUseRealProcesses) {
    // A copy of python under a name of its own, holding 64 MiB so its share is clearly listed.
    fs::copy_file("/usr/bin/python3", dir_ / "bin/quorbit-memhog");
    ChildProcess hog({dir_ / "bin/quorbit-memhog", "-c",
                      "import sys,time; b=bytearray(64<<20); b[::4096]=b'x'*len(b[::4096]); print('ready'); "
                      "sys.stdout.flush(); time.sleep(60)"});
    ASSERT_EQ(hog.readLine(), "ready");

    Json reply = parsed(ask(R"({"type":"tasklist"})"));
    ASSERT_TRUE(reply.is<JsonMap>());
    const auto& rows = reply.as<JsonMap>().at("data").as<JsonList>();
    EXPECT_LE(rows.size(), 100u);
    double previous = 1e9;
    bool found = false;
    for (const auto& row : rows) {
        const auto& fields = row.as<JsonMap>();
        double share = std::stod(fields.at("memory").as<std::string>());
        EXPECT_LE(share, previous) << "largest first";
        previous = share;
        if (fields.at("name").as<std::string>() == "quorbit-memhog") {
            found = true;
            EXPECT_EQ(fields.at("pid").as<std::int64_t>(), hog.pid());
            EXPECT_TRUE(std::regex_match(fields.at("memory").as<std::string>(), std::regex("\\d+\\.\\d")));
        }
    }
    EXPECT_TRUE(found);

    ChildProcess sleeper({"sleep", "60"});
    EXPECT_EQ(ask(R"({"type":"kill","pid":")" + std::to_string(sleeper.pid()) + R"(abc"})"),
              R"({"success":true,"type":"kill_result"})");
    auto status = sleeper.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    // Ids that name no single process are refused; 0 and -1 would reach whole process groups. The
    // init process takes no signal it has no handler for, though the kernel accepts the call.
    for (auto pid : {"no digits", "0", "-1", "99999999", "1"})
        EXPECT_EQ(ask(R"({"type":"kill","pid":")" + std::string(pid) + R"("})"),
                  R"({"success":false,"type":"kill_result"})")
            << pid;
    EXPECT_EQ(ask(R"({"type":"os"})"), R"({"platform":"linux","type":"os"})") << "the agent survived";
}

TEST_F(DeviceCommands, RunningAppsListsTitledWindowsByProcessName) {
    EXPECT_EQ(ask(R"({"type":"running_apps"})"), R"({"data":null,"type":"running_apps"})") << "no window manager yet";

    ChildProcess windowManager({"openbox", "--sm-disable", "--config-file", "/dev/null"});
    for (int i = 0; i < 100 && run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    for (auto name : {"Notes", "editor", "untitled"}) fs::copy_file(QUORBIT_X_TEST_WINDOW, dir_ / "bin/" + name);
    ChildProcess notes({dir_ / "bin/Notes", "Shopping list"});
    ChildProcess editor({dir_ / "bin/editor", "main.cpp - editor"});
    ChildProcess untitled({dir_ / "bin/untitled", "-"});
    for (auto* window : {&notes, &editor, &untitled}) ASSERT_EQ(window->readLine(), "ready");

    std::string expected = fmt::format(R"({{"data":[{{"name":"editor","pid":{}}},{{"name":"Notes","pid":{}}}],"type":"running_apps"}})",
                                       editor.pid(), notes.pid());
    std::optional<std::string> reply;
    for (int i = 0; i < 50 && (reply = ask(R"({"type":"running_apps"})")) != expected; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reply, expected);
}

TEST_F(DeviceCommands, ApplicationsFromDesktopEntries) {
    const std::string marker = dir_ / "launched";
    writeText(dir_ / "xdg/applications/editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\nExec=touch " + marker +
                  "-editor %F\n");
    writeText(dir_ / "xdg/applications/tools/calc.desktop", "[Desktop Entry]\nType=Application\nName=calc\nExec=true\n");
    writeText(dir_ / "xdg/applications/hidden.desktop",
              "[Desktop Entry]\nType=Application\nName=Hidden One\nNoDisplay=true\nExec=true\n");
    writeText(dir_ / "xdg/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nURL=http://x\n");
    writeText(dir_ / "system-data/applications/other.desktop",
              "[Desktop Entry]\nType=Application\nName=text editor\nExec=true\n");
    // A user entry with the same desktop id hides the system one.
    writeText(dir_ / "system-data/applications/calc.desktop", "[Desktop Entry]\nType=Application\nName=Zeta\nExec=true\n");
    writeText(dir_ / "xdg/applications/calc.desktop", "[Desktop Entry]\nType=Application\nName=Zeta\nHidden=true\n");
    writeText(dir_ / "bin/quorbit-probe", "#!/bin/sh\ntouch " + marker + "-probe\n");
    fs::permissions(dir_ / "bin/quorbit-probe", fs::perms::owner_all);

    EXPECT_EQ(ask(R"({"type":"list_apps"})"), R"({"data":[{"name":"calc"},{"name":"Text Editor"}],"type":"app_list"})");

    tell(R"({"type":"launch_app","text":"T?xt*"})");
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Launching app: T?xt*"));
    tell(R"({"type":"launch_app","text":"quorbit-probe"})");
    for (int i = 0; i < 100 && !(fs::exists(marker + "-editor") && fs::exists(marker + "-probe")); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(marker + "-editor"));
    EXPECT_TRUE(fs::exists(marker + "-probe"));

    EXPECT_EQ(ask(R"({"type":"launch_app","text":"no-such-app"})"),
              R"({"data":"exec: \"no-such-app\": executable file not found in $PATH","type":"error"})");
}

TEST_F(DeviceCommands, TerminalCommandsRunThroughTheShell) {
    struct Case {
        std::string command;
        std::string expected;
    };
    const Case cases[] = {
        {"echo hi", R"({"data":"hi\n","type":"terminal"})"},
        {"printf out; printf err >&2; exit 3", R"({"data":"outerr\nexit status 3","type":"terminal"})"},
        {"exit 1", R"({"data":"\nexit status 1","type":"terminal"})"},
        {"printf '\\377ok'", "{\"data\":\"\xEF\xBF\xBDok\",\"type\":\"terminal\"}"},
        {"printf '<&>'", R"({"data":"\u003c\u0026\u003e","type":"terminal"})"},
    };
    for (const auto& c : cases) {
        std::string json = "\"";
        for (char ch : c.command) json += ch == '"' || ch == '\\' ? std::string{'\\', ch} : std::string{ch};
        EXPECT_EQ(ask(R"({"type":"terminal","command":)" + json + "\"}"), c.expected) << c.command;
    }
}

TEST_F(DeviceCommands, SystemInfoHasEveryKeyWithItsForm) {
    Json reply = parsed(ask(R"({"type":"sysinfo"})"));
    const auto& data = reply.as<JsonMap>().at("data").as<JsonMap>();
    std::vector<std::string> keys;
    for (const auto& [key, value] : data) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"battery_percent", "cpu", "hostname", "ip", "memory_available",
                                              "memory_total", "model", "os_name", "os_version"}));
    EXPECT_EQ(data.at("os_name").as<std::string>(), "Linux " + data.at("os_version").as<std::string>());
    EXPECT_TRUE(std::regex_match(data.at("memory_total").as<std::string>(), std::regex("\\d+ GB")));
    EXPECT_FALSE(data.at("cpu").as<std::string>().empty());
    EXPECT_FALSE(data.at("model").as<std::string>().empty());
    EXPECT_FALSE(data.at("ip").as<std::string>().empty());
    const Json& battery = data.at("battery_percent");
    EXPECT_TRUE(battery.is<std::int64_t>() || battery == Json("N/A"));
}

TEST_F(DeviceCommands, FilesStayInsideHome) {
    const std::string home = dir_ / "home";
    writeText(home + "/b.txt", "bb");
    writeText(home + "/A.txt", "a");
    writeText(home + "/.git/config", "x");
    fs::create_directories(home + "/empty");
    fs::create_directories(home + "/full/sub");

    Json listing = parsed(ask(R"({"type":"list_dir","path":"~"})"));
    const auto& map = listing.as<JsonMap>();
    EXPECT_EQ(map.at("path"), Json("~"));
    std::vector<std::string> names;
    for (const auto& entry : map.at("data").as<JsonList>()) names.push_back(entry.as<JsonMap>().at("name").as<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "empty", "full"}));
    auto first = ask(R"({"type":"list_dir","path":""})");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_search(
        *first, std::regex(R"(\{"name":"b.txt","is_dir":false,"size":2,"modified":"\d{4}-\d\d-\d\d \d\d:\d\d"\})")))
        << *first;
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Listing directory: ~"));

    const std::string restricted = R"({"data":"access restricted to home directory","type":"error"})";
    const std::string traversal = R"({"data":"path traversal not allowed","type":"error"})";
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"~/empty", R"({"data":null,"path":"~/empty","type":"dir_listing"})"},
        {home + "/full", R"({"data":[{"name":"sub","is_dir":true,"size":)"},
        {"/etc", restricted},
        {home + "2", restricted},
        {"~/../", restricted},
        {home + "/full/../empty", traversal},
        {"~/notes..txt", R"({"data":"open )" + home + R"(/notes..txt: no such file or directory","type":"error"})"},
        {"~/a/../../x", restricted},  // "~/" paths are cleaned as they are expanded
        {"relative", restricted},  // counted from the agent's working directory, outside home
        {"~/missing", R"({"data":"open )" + home + R"(/missing: no such file or directory","type":"error"})"},
    };
    for (const auto& c : cases) {
        auto reply = ask(R"({"type":"list_dir","path":")" + c.path + "\"}");
        EXPECT_EQ(reply.value_or("").substr(0, c.expected.size()), c.expected) << c.path;
    }

    EXPECT_EQ(ask(R"({"type":"file_delete","path":"~/b.txt"})"), R"({"success":true,"type":"delete_result"})");
    EXPECT_FALSE(fs::exists(home + "/b.txt"));
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Deleting file: ~/b.txt"));
    EXPECT_EQ(ask(R"({"type":"file_delete","path":"~/empty"})"), R"({"success":true,"type":"delete_result"})");
    EXPECT_EQ(ask(R"({"type":"file_delete","path":"~/full"})"),
              R"({"data":"remove )" + home + R"(/full: directory not empty","type":"error"})");
    EXPECT_EQ(ask(R"({"type":"file_delete","path":"~/../outside"})"), restricted);
}

TEST_F(DeviceCommands, LinksOutOfHomeAndSpecialFilesAreRefused) {
    const std::string home = dir_ / "home", outside = dir_ / "outside";
    writeText(outside + "/victim.txt", "keep me");
    writeText(home + "/inside/note.txt", "note");
    fs::create_symlink("/", home + "/link");
    fs::create_symlink(outside, home + "/out");
    fs::create_symlink("inside", home + "/docs");
    ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0600), 0);

    const std::string restricted = R"({"data":"access restricted to home directory","type":"error"})";
    for (const std::string message : {
             R"({"type":"file_download","path":"~/link/etc/hostname"})",
             R"({"type":"list_dir","path":"~/link/etc"})",
             R"({"type":"file_upload","path":"~/out/new.txt","data":"aGk="})",
             R"({"type":"file_upload","path":"~/out/sub/new.txt","data":"aGk="})",
             R"({"type":"file_delete","path":"~/out/victim.txt"})",
             R"({"type":"file_delete","path":"~"})",
         })
        EXPECT_EQ(ask(message), restricted) << message;
    EXPECT_EQ(readText(outside + "/victim.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // A link that stays inside home is followed.
    EXPECT_EQ(ask(R"({"type":"file_download","path":"~/docs/note.txt"})"),
              R"({"data":"bm90ZQ==","filename":"note.txt","path":"~/docs/note.txt","type":"file_data"})");
    // A FIFO is no file to send: answered at once, and the connection goes on.
    EXPECT_EQ(ask(R"({"type":"file_download","path":"~/pipe"})"),
              R"({"data":"read )" + home + R"(/pipe: not a regular file","type":"error"})");
    EXPECT_EQ(ask(R"({"type":"os"})"), R"({"platform":"linux","type":"os"})");
}

TEST_F(DeviceCommands, NowPlayingComesFromTheHelper) {
    // The stand-in answers "status" and "metadata" alike, which is enough to see the state travel.
    standIn("playerctl", "Playing\n");
    std::string state;
    EXPECT_TRUE(agent_->waitForLine("[MEDIA] Now Playing helper started via nowplaying-helper (PID "));
    for (int i = 0; i < 50; ++i) {
        state = ask(R"({"type":"get_media_state"})").value_or("");
        if (state.find("playing") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    Json parsedState = parsed(state);
    ASSERT_TRUE(parsedState.is<JsonMap>()) << state;
    const auto& map = parsedState.as<JsonMap>();
    EXPECT_EQ(map.at("type"), Json("media_state"));
    EXPECT_EQ(map.at("state"), Json("playing"));
    for (auto key : {"app", "title", "artist"}) EXPECT_TRUE(map.contains(key)) << key;

    // The media follow-up: one report per command, also for actions nobody knows.
    client_->sendText(R"({"type":"media","action":"no such action"})");
    client_->sendText(R"({"type":"media","action":"seek:10"})");
    EXPECT_EQ(parsed(client_->read()).as<JsonMap>().at("type"), Json("media_state"));
    EXPECT_EQ(parsed(client_->read()).as<JsonMap>().at("type"), Json("media_state"));
    EXPECT_FALSE(client_->read(1500ms)) << "exactly one report per media command";
}

TEST_F(DeviceCommands, HelperIsStartedAgainAfterItEnded) {
    auto started = agent_->waitForLine("[MEDIA] Now Playing helper started via nowplaying-helper (PID ");
    ASSERT_TRUE(started);
    pid_t helper = std::stoi(started->substr(started->find("(PID ") + 5));
    ::kill(helper, SIGKILL);
    std::string restarted;
    for (int i = 0; i < 50 && restarted.empty(); ++i) {
        ask(R"({"type":"get_media_state"})");
        std::string err = agent_->stderrText();
        auto at = err.rfind("Now Playing helper started via nowplaying-helper (PID ");
        if (at != std::string::npos && err.find(std::to_string(helper), at) == std::string::npos) restarted = err.substr(at);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(restarted.empty()) << "a new helper with a new id";
}

TEST_F(DeviceCommands, ClientInfoNamesTheClientInStatus) {
    struct Case {
        std::string message;
        std::string name;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"type":"client_info","name":"Pixel 8","platform":"android"})", "Pixel 8", "Client identified: Pixel 8 (android)"},
        {R"({"type":"client_info","name":"","platform":"android"})", "android", "Client identified: android (android)"},
        {R"({"type":"client_info"})", "", "Client identified:  ()"},
    };
    for (const auto& c : cases) {
        tell(c.message);
        EXPECT_EQ(parsed(httpGet("/status").body).as<JsonMap>().at("client_name"), Json(c.name)) << c.message;
        EXPECT_TRUE(agent_->waitForLine(c.logged)) << c.logged;
    }
}
