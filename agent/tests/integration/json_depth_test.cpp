// Deeply nested JSON sent to the real agent, before and after pairing: refused, and the agent lives on.
#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;

namespace {

// An object member whose value nests `levels` objects: "deep":{"a":{"a":...1...}}. No command
// has a member of that name, so only its depth can refuse it.
std::string nestedMember(int levels) {
    std::string text = R"("deep":)";
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    text += '1';
    text.append(static_cast<std::size_t>(levels), '}');
    return text;
}

}  // namespace

TEST(JsonDepth, DeepMessagesAreRefusedBeforeAndAfterPairing) {
    AgentProcess agent;
    const std::string code = agent.waitUntilListening();
    const std::string pairing = R"({"type":"auth","code":")" + code + R"(",)";

    // About 60 KB, under the limit for unpaired clients: this once took the agent down.
    {
        WsClient client;
        client.sendText(pairing + nestedMember(9998) + "}");
        EXPECT_EQ(client.read(), R"({"type":"auth_result","success":false})");
        EXPECT_TRUE(agent.waitForLine("[AUTH] Bad auth JSON from 127.0.0.1:"));
        EXPECT_TRUE(agent.waitForLine("exceeded max depth of 64"));
    }

    // The message itself is the first level: 63 more are the most a message may have.
    WsClient client;
    client.sendText(pairing + nestedMember(63) + "}");
    ASSERT_EQ(client.read(), R"({"success":true,"type":"auth_result"})");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"os",)" + nestedMember(63) + "}", R"({"platform":"linux","type":"os"})"},
        {R"({"type":"os",)" + nestedMember(64) + "}", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"os",)" + nestedMember(200000) + "}", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"os"})", R"({"platform":"linux","type":"os"})"},
    };
    for (const auto& [request, reply] : cases) {
        client.sendText(request);
        EXPECT_EQ(client.read(), reply) << request.size() << " bytes";
    }
    EXPECT_EQ(httpGet("/status").status, 200);
    EXPECT_FALSE(agent.waitForExit(200ms)) << "the agent ended";
}
