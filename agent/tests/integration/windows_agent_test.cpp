// quorbit-agent.exe from the Windows build, run under Wine on loopback and driven like the Linux
// agent. Skipped where the Windows build or Wine is missing (scripts/test provides both).
#include <filesystem>

#include <gtest/gtest.h>

#include "agent_process.hpp"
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

TEST(WindowsAgent, RemoteRoadSaysItIsNotBuiltIn) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    AgentProcess agent({{"SIGNALING_URL", "https://sig.invalid"}, {"DEVICE_ID", "device-1"}}, {}, windowsLauncher());
    agent.waitUntilListening();
    EXPECT_TRUE(agent.waitForLine("Remote access is not available in this build"));
}
