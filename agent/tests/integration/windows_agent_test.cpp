// quorbit-agent.exe from the Windows build, run under Wine on loopback and driven like the Linux
// agent. Skipped where the Windows build or Wine is missing (scripts/test provides both).
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "child_process.hpp"
#include "wine.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;
using namespace std::string_literals;

namespace {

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

// Leaves `count` closed loopback connections in the system's table (TIME_WAIT, a minute long).
void leaveClosedConnections(int count) {
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    for (int i = 0; i < count; ++i) {
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        acceptor.accept().close();
    }
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Processes of this machine whose command line holds `part` (Wine's programs are processes here).
std::vector<pid_t> processesWith(const std::string& part) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        if (fileText(entry.path() / "cmdline").find(part) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// Ends at the test's end whatever holds `part` in its command line, so that a failed test leaves
// no Windows program behind to hold the port or Wine's session for the next one.
struct KillOnExit {
    std::string part;
    ~KillOnExit() {
        for (pid_t pid : processesWith(part)) ::kill(pid, SIGKILL);
    }
};

}  // namespace

TEST(WindowsAgent, ServesTheLanRoadUnderWine) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    AgentProcess agent({}, {}, windowsLauncher());
    auto code = agent.waitUntilListening();
    auto out = agent.stdoutText();
    EXPECT_NE(out.find("Platform:  windows\nLAN Mode:  ws://"), std::string::npos) << out;
    // The QR block, drawn with the same encoder as on Linux.
    EXPECT_NE(out.find("\n  Pairing Code: " + code + "\n  Scan QR in mobile app or enter the code manually.\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"), std::string::npos) << out;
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
// Telling whether a /status requester is the agent's own user reads the connection table, which
// Wine walks slowly: thousands of closed connections take it seconds. Others are served
// meanwhile, and the report comes within its time, without the code when the answer is late.
TEST(WindowsAgent, StatusAnswersWhileTheConnectionTableIsSlowToRead) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    leaveClosedConnections(1500);
    AgentProcess agent({}, {}, windowsLauncher());
    auto code = agent.waitUntilListening();
    auto slowStatus = std::async(std::launch::async, [] { return httpGet("/status"); });
    WsClient client;
    EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");
    auto status = slowStatus.get();
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find(R"("connected":)"), std::string::npos) << status.body;
}

TEST(WindowsAgent, OpensATerminalSessionThroughThePseudoConsole) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    TempDir shells;
    AgentProcess agent(cmdAsFirstShell(shells), {}, windowsLauncher(), true);
    auto code = agent.waitUntilListening();
    // On a console the banner's UTF-8 comes out as written, not in the console's code page.
    EXPECT_NE(agent.stdoutText().find("\u2588\u2588\u2588\u2588"), std::string::npos) << agent.stdoutText();
    EXPECT_NE(agent.stdoutText().find("  Pairing Code: " + code), std::string::npos) << agent.stdoutText();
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

        // A helper that ends at its start is started again by a media request after a pause, which
        // then grows; why it is paused is told once. The log is appended to.
        WsClient client;
        EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");
        auto starts = [&] { return occurrences(agent.stderrText(), "[MEDIA] Now Playing helper started via " + kind); };
        auto askMedia = [&] {
            client.sendText(R"({"type":"get_media_state"})");
            client.read(5s);
        };
        EXPECT_TRUE(eventually([&] {
            askMedia();
            return starts() >= 2;
        }, 30s)) << agent.stderrText();
        for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) askMedia();
        EXPECT_EQ(starts(), 2u) << agent.stderrText();
        EXPECT_EQ(occurrences(agent.stderrText(), "[MEDIA] Now Playing helper ended at its start (exit code 0)"), 1u)
            << agent.stderrText();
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

// The companion's stop, played by the stand-in with the companion's stop channel: the agent ends
// when asked, before the forced end 2 s later, and what runs in one of its terminal sessions ends
// with it. The session's shell is the held program itself (the stand-in, first on the path as
// pwsh.exe): under Wine the shells of a supervised agent get no standard handles, so nothing typed
// into them would run.
TEST(WindowsAgent, CompanionStopEndsTheAgentAndWhatItsShellsRun) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    auto bin = std::filesystem::path(QUORBIT_WINDOWS_AGENT_BINARY).parent_path();
    TempDir work;
    const std::filesystem::path held = work / ("quorbit-held-" + std::to_string(::getpid()));
    std::filesystem::create_directory(held);
    std::filesystem::copy_file(bin / "standin/powershell.exe", held / "pwsh.exe");
    const auto stopFile = work / "stop";
    AgentProcess agent({{"WINEPATH", windowsPath(held.string())},
                        {"QUORBIT_STANDIN_NO_INPUT", "1"},
                        {"QUORBIT_STANDIN_SLEEP_MS", "120000"},
                        {"QUORBIT_STANDIN_RECORD", windowsPath(work.path())}},
                       {},
                       {kWine, (bin / "standin/companion_standin.exe").string(), "--supervise",
                        windowsPath(QUORBIT_WINDOWS_AGENT_BINARY), windowsPath(stopFile)});
    // Gone before the agent's reader threads are joined: its Wine programs hold their terminal.
    KillOnExit leftovers{windowsPath(QUORBIT_WINDOWS_AGENT_BINARY)}, heldShell{held.filename().string()};
    auto code = agent.waitUntilListening();
    WsClient client;
    EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");
    client.sendText(R"({"type":"pty_create","session_id":"s1","cols":80,"rows":24})");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(work / "call-0.stdin"); }, 30s)) << agent.stdoutText();
    ASSERT_EQ(processesWith(held.filename().string()).size(), 1u);

    std::ofstream(stopFile).put('\n');
    EXPECT_TRUE(agent.waitForLine("[companion] the agent ended when asked", 20s)) << agent.stdoutText() << agent.stderrText();
    EXPECT_TRUE(agent.waitForExit(10s));
    EXPECT_TRUE(eventually([&] { return processesWith(held.filename().string()).empty(); }, 10s))
        << "the session's shell outlived the agent";
}
