// quorbit-agent.exe from the Windows build, run under Wine on loopback and driven like the Linux
// agent. Skipped where the Windows build or Wine is missing (scripts/test provides both).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "child_process.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;
using namespace std::string_literals;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

// Wine runs the Windows agent; the Linux agent's path that AgentProcess appends becomes an
// ignored first argument.
std::vector<std::string> windowsLauncher(const std::string& agent = QUORBIT_WINDOWS_AGENT_BINARY) {
    return {kWine, agent};
}

// The path as the Windows programs see it: Wine maps the root folder to drive Z.
std::string windowsPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

bool windowsAgentAvailable() {
    return std::filesystem::exists(QUORBIT_WINDOWS_AGENT_BINARY) && std::filesystem::exists(kWine) &&
           std::getenv("WINEPREFIX") != nullptr;
}

// Wine's powershell.exe is a stub that exits at once. Terminal sessions start the first of pwsh.exe
// and powershell.exe on the path, so Wine's own cmd.exe goes first on the path as pwsh.exe.
std::map<std::string, std::string> cmdAsFirstShell(const TempDir& folder) {
    auto prefix = std::filesystem::path(std::getenv("WINEPREFIX"));
    std::filesystem::copy_file(prefix / "drive_c/windows/system32/cmd.exe", folder / "pwsh.exe");
    return {{"WINEPATH", windowsPath(folder.path())}};
}

// Reads messages until one contains every text in `parts`; returns everything read.
std::string readUntilMessage(WsClient& client, std::initializer_list<std::string> parts) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (auto message = client.read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
        seen += *message + "\n";
        if (std::all_of(parts.begin(), parts.end(), [&](const auto& part) { return message->find(part) != std::string::npos; }))
            break;
    }
    return seen;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

std::string fileText(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(WindowsAgent, ServesTheLanRoadUnderWine) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    AgentProcess agent({}, {}, windowsLauncher());
    auto code = agent.waitUntilListening();
    auto out = agent.stdoutText();
    EXPECT_NE(out.find("Platform:  windows\nLAN Mode:  ws://"), std::string::npos) << out;
    EXPECT_NE(out.find("\u2502   Pairing Code: " + code + "          \u2502\n"), std::string::npos) << out;  // boxed, no QR encoder
    EXPECT_EQ(out.find('\r'), std::string::npos);

    EXPECT_NE(httpGet("/status").body.find("\"connected\":false"), std::string::npos);
    WsClient client;
    EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");
    client.sendText(R"({"type":"os"})");
    EXPECT_EQ(client.read(), R"({"platform":"windows","type":"os"})");

    client.sendText(R"({"type":"terminal","command":"echo \"hi there\"& exit 2"})");
    EXPECT_EQ(client.read(15s), R"({"data":"\"hi there\"\r\n\nexit status 2","type":"terminal"})");

    // Wine's profile folder, with the folders it makes for every user.
    client.sendText(R"({"type":"list_dir","path":"~"})");
    auto listing = client.read(15s).value_or("");
    EXPECT_NE(listing.find(R"({"name":"Desktop","is_dir":true,)"), std::string::npos) << listing;
    EXPECT_NE(listing.find(R"("path":"~")"), std::string::npos) << listing;
}

// Under Wine 8 a shell reaches its pseudo-console only through console handles taken over from the
// agent: the agent's standard input, output and error are a terminal, so Wine gives it a console.
TEST(WindowsAgent, OpensATerminalSessionThroughThePseudoConsole) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    TempDir shells;
    AgentProcess agent(cmdAsFirstShell(shells), {}, windowsLauncher(), true);
    auto code = agent.waitUntilListening();
    // On a console the banner's UTF-8 comes out as written, not in the console's code page.
    EXPECT_NE(agent.stdoutText().find("\u2502   Pairing Code: " + code), std::string::npos) << agent.stdoutText();
    WsClient client;
    EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");

    client.sendText(R"({"type":"pty_create","session_id":"w1","cols":80,"rows":24})");
    client.sendText(R"({"type":"pty_input","session_id":"w1","data":"echo conpty-%OS%\r"})");
    // The typed line comes back as it was typed; only the shell turns %OS% into its value.
    auto output = readUntilMessage(client, {R"("type":"pty_output")", "conpty-Windows_NT"});
    ASSERT_NE(output.find("conpty-Windows_NT"), std::string::npos) << output << agent.stdoutText();

    client.sendText(R"({"type":"list_sessions"})");
    auto sessions = readUntilMessage(client, {R"("type":"session_list")"});
    EXPECT_NE(sessions.find(R"({"session_id":"w1","title":"Shell 1","is_claude":false,)"), std::string::npos) << sessions;
    EXPECT_NE(sessions.find(R"("alive":true})"), std::string::npos) << sessions;

    // Closing removes the session. The reader's last message is not waited for: under Wine the
    // console's output at times stays open for longer than any sensible wait.
    client.sendText(R"({"type":"pty_close","session_id":"w1"})");
    client.sendText(R"({"type":"list_sessions"})");
    auto after = readUntilMessage(client, {R"("type":"session_list")"});
    EXPECT_NE(after.find(R"({"sessions":null,"type":"session_list"})"), std::string::npos) << after;
}

TEST(WindowsAgent, RemoteRoadSaysItIsNotBuiltIn) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    AgentProcess agent({{"SIGNALING_URL", "https://sig.invalid"}, {"DEVICE_ID", "device-1"}}, {}, windowsLauncher());
    agent.waitUntilListening();
    EXPECT_TRUE(agent.waitForLine("Remote access is not available in this build"));
}

// The now-playing helper beside the agent's executable, played by the recording stand-in, which
// prints a line and ends at once. Wine keeps its own temporary directory, which holds the log.
TEST(WindowsAgent, StartsTheNowPlayingHelperBesideItsExecutable) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    auto standin = std::filesystem::path(QUORBIT_WINDOWS_AGENT_BINARY).parent_path() / "standin/powershell.exe";
    auto helperLog = std::filesystem::path(std::getenv("WINEPREFIX")) / "drive_c/users" / ::getpwuid(::getuid())->pw_name /
                     "Temp/quorbit-nowplaying.log";
    TempDir agentDir;
    std::filesystem::copy_file(QUORBIT_WINDOWS_AGENT_BINARY, agentDir / "quorbit-agent.exe");
    const std::string script = windowsPath(agentDir / "nowplaying_daemon.ps1");
    struct Case {
        std::vector<std::string> besideAgent;
        std::string kind;
        std::string args;  // as the stand-in records them, each ending in NUL
    };
    for (const auto& [besideAgent, kind, args] : std::vector<Case>{
             {{"nowplaying-helper.exe", "nowplaying_daemon.ps1"}, ".NET helper", ""},
             {{"nowplaying_daemon.ps1"}, "PowerShell script",
              "-NoProfile\0-ExecutionPolicy\0Bypass\0-File\0"s + script + '\0'},
             {{}, "", ""}}) {
        SCOPED_TRACE(kind);
        for (const char* name : {"nowplaying-helper.exe", "nowplaying_daemon.ps1"}) std::filesystem::remove(agentDir / name);
        for (const auto& name : besideAgent) {
            if (name.ends_with(".exe")) std::filesystem::copy_file(standin, agentDir / name);
            else std::filesystem::copy_file(std::filesystem::path(QUORBIT_WINDOWS_AGENT_BINARY).parent_path() / name, agentDir / name);
        }
        std::filesystem::remove(helperLog);
        TempDir records;
        // The stand-in's own folder goes first on the path, so it is the powershell.exe found.
        AgentProcess agent({{"QUORBIT_STANDIN_RECORD", windowsPath(records.path())},
                            {"QUORBIT_STANDIN_OUTPUT", "helper output\r\n"},
                            {"WINEPATH", windowsPath(standin.parent_path())}},
                           {}, windowsLauncher(agentDir / "quorbit-agent.exe"));
        auto code = agent.waitUntilListening();
        if (kind.empty()) {
            EXPECT_TRUE(agent.waitForLine("[MEDIA] Neither nowplaying-helper.exe nor nowplaying_daemon.ps1 found in " +
                                          windowsPath(agentDir.path()) + " \u2014 media panel will be empty"));
            continue;
        }
        EXPECT_TRUE(agent.waitForLine("[MEDIA] Now Playing helper started via " + kind + " (PID "));
        // Input is the null device: the stand-in reads it to the end before it records anything.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(records / "call-0.stdin"); }));
        EXPECT_EQ(fileText(records / "call-0.args"), args);
        EXPECT_EQ(fileText(records / "call-0.stdin"), "");
        // The helper is told whose it is, so that it can end with the agent.
        EXPECT_NE(fileText(records / "call-0.env").find("QUORBIT_AGENT_PID="), std::string::npos);

        // Once the helper has ended, the next media request starts it again; the log is appended to.
        WsClient client;
        EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");
        EXPECT_TRUE(eventually([&] {
            client.sendText(R"({"type":"get_media_state"})");
            client.read(5s);
            return occurrences(agent.stderrText(), "[MEDIA] Now Playing helper started via " + kind) >= 2;
        })) << agent.stderrText();
        EXPECT_TRUE(eventually([&] { return fileText(helperLog) == "helper output\r\nhelper output\r\n"; }))
            << fileText(helperLog);
    }
}

// Without the firewall rule (netsh played by the stand-in, failing) the hint names nothing that
// is not there.
TEST(WindowsAgent, FirewallHintNamesOnlyWhatExists) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    auto bin = std::filesystem::path(QUORBIT_WINDOWS_AGENT_BINARY).parent_path();
    TempDir tools;
    std::filesystem::copy_file(bin / "standin/powershell.exe", tools / "netsh.exe");
    AgentProcess agent({{"WINEPATH", windowsPath(tools.path())}, {"QUORBIT_STANDIN_EXIT", "1"}}, {}, windowsLauncher());
    agent.waitUntilListening();
    EXPECT_TRUE(agent.waitForLine("[PERMISSIONS] Firewall rule for Quorbit Agent not found."));
    EXPECT_TRUE(agent.waitForLine("[PERMISSIONS]   Fix: run this in a terminal opened as Administrator:"));
    EXPECT_TRUE(agent.waitForLine("[PERMISSIONS]     netsh advfirewall firewall add rule name=\"Quorbit Agent\" dir=in "
                                  "action=allow protocol=TCP localport=6969"));
    EXPECT_EQ(agent.stderrText().find(".bat"), std::string::npos) << agent.stderrText();
}
