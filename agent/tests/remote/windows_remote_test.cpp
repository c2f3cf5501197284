// The Windows build's remote road under Wine: the same signaling server and aiortc phone as the
// Linux agent's, WinHTTP for signaling and the data channel over Mbed TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "core/base64.hpp"

#include "agent_process.hpp"
#include "phone_process.hpp"
#include "signaling_server.hpp"
#include "wine.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(WindowsRemoteRoad, AnswersThePhoneServesCommandsAndSurvivesAReoffer) {
    if (!windowsAgentAvailable()) GTEST_SKIP() << "no Windows build or Wine prefix";
    const std::string token = "tok-WINE-SECRET";
    // Wine's WinHTTP answers a ping without reading its payload, so the next frame arrives garbled
    // and the socket fails; Windows' own reads it. A payload is the server's choice: this one pings
    // empty, every second, and the connection must live through every one of them.
    SignalingServer server({.pingPayload = ""});
    AgentProcess agent({{"SIGNALING_URL", server.baseURL()}, {"DEVICE_ID", "device-w"}, {"SIGNALING_TOKEN", token}}, {},
                       windowsLauncher());
    agent.waitUntilListening();
    auto target = server.waitForDevice(30s);
    ASSERT_TRUE(target) << agent.stderrText();
    EXPECT_THAT(*target, HasSubstr("/ws/device?device_id=device-w&token=" + token + "&name="));
    EXPECT_THAT(*target, HasSubstr("&platform=windows&pairing_code="));
    ASSERT_TRUE(agent.waitForLine("Connected to signaling server as device device-w", 30s));

    PhoneProcess phone;
    phone.connect(server.phoneURL());
    ASSERT_TRUE(phone.waitFor("open", 0, 60s)) << agent.stderrText();
    EXPECT_TRUE(agent.waitForLine("Data channel ready: quorbit"));

    phone.send(R"({"type":"os"})");
    auto os = phone.waitForMessage(0, R"("type":"os")");
    ASSERT_TRUE(os) << agent.stderrText();
    EXPECT_TRUE(os->binary);
    EXPECT_EQ(os->data, R"({"platform":"windows","type":"os"})");
    phone.send(R"({"type":"client_info","name":"Pixel 9","platform":"android"})");
    for (int i = 0; i < 50 && httpGet("/status").body.find(R"("client_name":"Pixel 9")") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_THAT(httpGet("/status").body, HasSubstr(R"("client_name":"Pixel 9")"));

    // 300 KiB in four pieces, each one message under the phone's 256 KiB. Files are served from
    // the Wine user's profile only.
    std::string content;
    for (int i = 0; content.size() < 300 * 1024; ++i) content += char(i * 13 + i / 241);
    auto file = std::filesystem::path(std::getenv("WINEPREFIX")) / "drive_c/users" / ::getpwuid(::getuid())->pw_name /
                "quorbit-remote-download.bin";
    std::ofstream(file, std::ios::binary) << content;
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove(path); }
    } removeLater{file};
    phone.send(R"({"type":"file_download","path":"~\\quorbit-remote-download.bin"})");
    std::string base64;
    for (int index = 0; index < 4; ++index) {
        auto piece = phone.waitForMessage(0, R"("type":"file_chunk")", 30s);
        ASSERT_TRUE(piece) << agent.stderrText();
        auto reply = boost::json::parse(piece->data).as_object();
        EXPECT_EQ(reply["index"].as_int64(), index);
        EXPECT_EQ(reply["total"].as_int64(), 4);
        base64 += reply["chunk"].as_string().c_str();
    }
    EXPECT_EQ(base64, quorbit::encodeBase64(content));

    // A second offer replaces the first connection; the phone carries on over the new one.
    phone.connect(server.phoneURL());
    ASSERT_TRUE(phone.waitFor("open", 1, 60s)) << agent.stderrText();
    EXPECT_TRUE(phone.waitFor("close", 0));
    phone.send(R"({"type":"os"})");
    EXPECT_TRUE(phone.waitForMessage(1, R"("type":"os")"));
    EXPECT_THAT(httpGet("/status").body, HasSubstr(R"("connected":true)"));

    EXPECT_THAT(agent.stderrText(), Not(HasSubstr("signaling connection failed")));
    EXPECT_THAT(agent.stderrText() + agent.stdoutText(), Not(HasSubstr(token)));

    // The server's close is answered with a close frame of the same status.
    EXPECT_TRUE(server.closeDevice(4001)) << agent.stderrText();

    // Asked to close as taskkill and installers ask (a window message), the agent ends in order.
    ASSERT_EQ(std::system((std::string(kWine) + " taskkill /IM quorbit-agent.exe >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(agent.waitForExit(20s), 0) << agent.stderrText();
    EXPECT_THAT(agent.stderrText(), HasSubstr("[SHUTDOWN] Stopping (asked to close)"));
}
