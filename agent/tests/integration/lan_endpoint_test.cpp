// The real agent on 127.0.0.1:6969 with a real WebSocket client.
#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;

namespace {

constexpr const char* kAccepted = R"({"success":true,"type":"auth_result"})";
constexpr const char* kRejected = R"({"type":"auth_result","success":false})";

class LanEndpoint : public ::testing::Test {
protected:
    void SetUp() override { code_ = agent_.waitUntilListening(); }

    std::string statusBody() { return httpGet("/status").body; }

    AgentProcess agent_;
    std::string code_;
};

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST_F(LanEndpoint, PairingAcceptsTheCodeInAnyCaseWithBlanks) {
    for (const std::string& presented : {code_, lower(code_), " " + lower(code_) + "\n"}) {
        WsClient client;
        std::string escaped = presented;
        if (escaped.back() == '\n') escaped = escaped.substr(0, escaped.size() - 1) + "\\n";
        client.sendText(R"({"type":"auth","code":")" + escaped + R"("})");
        EXPECT_EQ(client.read(), kAccepted) << presented;
        client.sendText(R"({"type":"os"})");
        EXPECT_EQ(client.read(), R"({"platform":"linux","type":"os"})");
    }
    WsClient mixedKeys;
    mixedKeys.sendText(R"({"Type":"auth","CODE":")" + code_ + R"("})");
    EXPECT_EQ(mixedKeys.read(), kAccepted);
    EXPECT_TRUE(agent_.waitForLine("Client authenticated: 127.0.0.1:"));
}

TEST_F(LanEndpoint, RejectionsSendExactBytesAndCloseTheSocket) {
    struct Case {
        std::string message;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"type":"AUTH","code":")" + code_ + R"("})", R"(type="AUTH" code=")" + code_ + "\""},
        {R"({"type":"auth","code":"000000"})", R"(type="auth" code="000000")"},
        {"this is not json", "[AUTH] Bad auth JSON from 127.0.0.1:"},
        {"null", R"(type="" code="")"},
    };
    for (const auto& c : cases) {
        WsClient client;
        client.sendText(c.message);
        EXPECT_EQ(client.read(), kRejected) << c.message;
        EXPECT_TRUE(client.closedByPeer()) << c.message;
        EXPECT_TRUE(agent_.waitForLine(c.logged)) << c.logged;
    }
}

TEST_F(LanEndpoint, RepeatedFailuresAreThrottledEvenWithTheRightCode) {
    for (int i = 0; i < 5; ++i) {
        WsClient client;
        EXPECT_EQ(client.pair("BADBAD"), kRejected);
    }
    EXPECT_TRUE(agent_.waitForLine("[AUTH] Too many failed pairings from 127.0.0.1, retry in 30s"));
    WsClient blocked;
    EXPECT_EQ(blocked.pair(code_), kRejected);
    EXPECT_TRUE(blocked.closedByPeer());
}

TEST_F(LanEndpoint, OversizedPairingMessageIsRejected) {
    WsClient client;
    client.sendText(R"({"type":"auth","code":")" + std::string(70000, 'A') + R"("})");
    EXPECT_EQ(client.read(), kRejected);
    EXPECT_TRUE(client.closedByPeer());
}

TEST_F(LanEndpoint, CommandsAfterPairingGetReplies) {
    WsClient client;
    ASSERT_EQ(client.pair(code_), kAccepted);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"os"})", R"({"platform":"linux","type":"os"})"},
        {R"({"Type":"os"})", R"({"platform":"linux","type":"os"})"},
        {R"({"type":"OS"})", R"({"data":"Unknown command: OS","type":"error"})"},
        {"null", R"({"data":"Unknown command: ","type":"error"})"},
        {"garbage", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"kill","pid":1234})", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"os","extra":[1,2]})", R"({"platform":"linux","type":"os"})"},
    };
    for (const auto& [request, reply] : cases) {
        client.sendText(request);
        EXPECT_EQ(client.read(), reply) << request;
    }
    // A large message after pairing is fine.
    client.sendText(R"({"type":"os","text":")" + std::string(200000, 'x') + R"("})");
    EXPECT_EQ(client.read(), R"({"platform":"linux","type":"os"})");
    EXPECT_TRUE(agent_.waitForLine("[HANDLER] Invalid JSON: garbage"));
}

TEST_F(LanEndpoint, StatusFollowsClientsAndTheirNames) {
    auto idle = httpGet("/status?x=1");
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.contentType, "application/json");
    EXPECT_TRUE(idle.body.ends_with("}\n"));
    EXPECT_NE(idle.body.find(R"("client_name":"","connected":false,"ip":")"), std::string::npos) << idle.body;
    EXPECT_NE(idle.body.find(R"("pairing_code":")" + code_ + R"(","version":")"), std::string::npos) << idle.body;

    {
        WsClient silent;  // connected but never paired still counts
        EXPECT_TRUE(agent_.waitForLine("LAN client connected: 127.0.0.1:"));
        EXPECT_NE(statusBody().find(R"("connected":true)"), std::string::npos);

        WsClient phone;
        ASSERT_EQ(phone.pair(code_), kAccepted);
        phone.sendText(R"({"type":"client_info","name":"","platform":"android"})");
        phone.sendText(R"({"type":"os"})");
        ASSERT_TRUE(phone.read());
        EXPECT_NE(statusBody().find(R"("client_name":"android","connected":true)"), std::string::npos);
        phone.sendText(R"({"type":"client_info","name":"Pixel 9","platform":"android"})");
        phone.sendText(R"({"type":"os"})");
        ASSERT_TRUE(phone.read());
        EXPECT_TRUE(agent_.waitForLine("[HANDLER] Client identified: Pixel 9 (android)"));
        silent.close();
        std::this_thread::sleep_for(300ms);
        EXPECT_NE(statusBody().find(R"("client_name":"Pixel 9","connected":true)"), std::string::npos);
    }
    EXPECT_TRUE(agent_.waitForLine("Client disconnected: 127.0.0.1:"));
    std::string after;
    for (int i = 0; i < 50; ++i) {
        after = statusBody();
        if (after.find(R"("connected":false)") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(after.find(R"({"client_name":"Pixel 9","connected":false,)"), std::string::npos) << after;
}

TEST_F(LanEndpoint, StatusReachesEveryAddressFamilyAndOtherPathsAreWebSocket) {
    auto v6 = httpGet("/status", "::1");
    EXPECT_EQ(v6.status, 200);
    EXPECT_NE(v6.body.find(code_), std::string::npos);
    EXPECT_EQ(httpGet("/status/").status, 400);
    EXPECT_EQ(httpGet("/anything").status, 400);
    EXPECT_EQ(httpGet("/", "127.0.0.1", "POST").status, 405);
    EXPECT_EQ(httpGet("/status", "127.0.0.1", "POST").status, 200);
    EXPECT_TRUE(agent_.waitForLine("WebSocket upgrade error: "));
    WsClient anyPath("127.0.0.1", "/some/path");
    EXPECT_EQ(anyPath.pair(code_), kAccepted);
}
