// The whole remote road through the real server: the real agent registers with it over wss (trusting
// the test certificate through SSL_CERT_FILE), the devices list shows it, and the test phone (aiortc)
// reaches it through the server with the device's code and with its account's token, opens a data
// channel and runs a command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "agent_process.hpp"
#include "phone_process.hpp"
#include "server_process.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDeviceId = "0f1e2d3c-4b5a-4697-8877-665544332211";

void runsOs(PhoneProcess& phone, int conn) {
    ASSERT_TRUE(phone.waitFor("open", conn, 30s));
    phone.send(R"({"type":"os"})");
    auto reply = phone.waitForMessage(conn, R"("type":"os")");
    ASSERT_TRUE(reply);
    EXPECT_THAT(reply->data, HasSubstr(R"("platform":"linux")"));
}

}  // namespace

TEST(ServerRemoteRoad, AgentRegistersAndPhonesReachItByCodeAndByToken) {
    TempDir dir;
    ServerProcess server(dir / "srv");
    auto ada = field(signUp(server, "ada@example.com"), "access_token");
    auto bob = field(signUp(server, "bob@example.com"), "access_token");

    // The phone's Python and the agent trust the server through the test certificate.
    setenv("SSL_CERT_FILE", server.cert().c_str(), 1);
    AgentProcess agent({{"SIGNALING_URL", server.url()}, {"DEVICE_ID", kDeviceId}, {"SIGNALING_TOKEN", ada},
                        {"HOME", dir.path()}});
    agent.waitUntilListening();
    auto line = agent.waitForLine("PAIRING CODE (from server): ", 20s);
    ASSERT_TRUE(line) << agent.stderrText() << server.log();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*line, match, std::regex("([0-9A-F]{6})")));
    std::string code = match[1];

    auto devices = server.request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}});
    EXPECT_THAT(devices.body, HasSubstr(R"("device_id":")" + kDeviceId + R"(")"));
    EXPECT_THAT(devices.body, HasSubstr(R"("online":true)"));

    PhoneProcess phone;
    phone.connect(server.wssUrl("/ws/phone?pairing_code=" + code + "&name=Pixel"));
    runsOs(phone, 0);
    EXPECT_THAT(server.request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}}).body,
                HasSubstr(R"("connected_client":"Pixel")"));

    phone.connect(server.wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada));
    runsOs(phone, 1);

    // Another account's phone is refused before any offer reaches the agent.
    phone.connect(server.wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + bob));
    auto refused = phone.waitFor("error", -1, 15s);
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused->data, HasSubstr("404"));

    unsetenv("SSL_CERT_FILE");
    for (const auto& secret : {ada, bob, code}) EXPECT_THAT(server.log(), Not(HasSubstr(secret)));
}
