// quorbit-agent.exe from the Windows build, run under Wine on loopback and driven like the Linux
// agent. Skipped where the Windows build or Wine is missing (scripts/test provides both).
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "child_process.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

// Wine runs the Windows agent; the Linux agent's path that AgentProcess appends becomes an
// ignored first argument.
std::vector<std::string> windowsLauncher() { return {kWine, QUORBIT_WINDOWS_AGENT_BINARY}; }

bool windowsAgentAvailable() {
    return std::filesystem::exists(QUORBIT_WINDOWS_AGENT_BINARY) && std::filesystem::exists(kWine) &&
           std::getenv("WINEPREFIX") != nullptr;
}

// Wine's powershell.exe is a stub that exits at once. Terminal sessions start the first of pwsh.exe
// and powershell.exe on the path, so Wine's own cmd.exe goes first on the path as pwsh.exe.
std::map<std::string, std::string> cmdAsFirstShell(const TempDir& folder) {
    auto prefix = std::filesystem::path(std::getenv("WINEPREFIX"));
    std::filesystem::copy_file(prefix / "drive_c/windows/system32/cmd.exe", folder / "pwsh.exe");
    std::string windowsPath = "Z:" + folder.path();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    return {{"WINEPATH", windowsPath}};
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
    WsClient client;
    EXPECT_EQ(client.pair(code), R"({"success":true,"type":"auth_result"})");

    client.sendText(R"({"type":"pty_create","session_id":"w1","cols":80,"rows":24})");
    client.sendText(R"({"type":"pty_input","session_id":"w1","data":"echo conpty-%OS%\r"})");
    // The typed line comes back as it was typed; only the shell turns %OS% into its value.
    auto output = readUntilMessage(client, {R"("type":"pty_output")", "conpty-Windows_NT"});
    ASSERT_NE(output.find("conpty-Windows_NT"), std::string::npos) << output << agent.stderrText();

    client.sendText(R"({"type":"list_sessions"})");
    auto sessions = readUntilMessage(client, {R"("type":"session_list")"});
    EXPECT_NE(sessions.find(R"({"session_id":"w1","title":"Shell 1","is_claude":false,)"), std::string::npos) << sessions;
    EXPECT_NE(sessions.find(R"("alive":true})"), std::string::npos) << sessions;

    client.sendText(R"({"type":"pty_close","session_id":"w1"})");
    auto closed = readUntilMessage(client, {R"({"session_id":"w1","type":"pty_closed"})"});
    EXPECT_NE(closed.find(R"({"session_id":"w1","type":"pty_closed"})"), std::string::npos) << closed;
}

TEST(WindowsAgent, RemoteRoadSaysItIsNotBuiltIn) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    AgentProcess agent({{"SIGNALING_URL", "https://sig.invalid"}, {"DEVICE_ID", "device-1"}}, {}, windowsLauncher());
    agent.waitUntilListening();
    EXPECT_TRUE(agent.waitForLine("Remote access is not available in this build"));
}
