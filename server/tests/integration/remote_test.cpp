// The whole remote road through the real server: the real agent registers with it over wss (trusting
// the test certificate through SSL_CERT_FILE), the devices list shows it, and the test phone (aiortc)
// reaches it through the server with the device's code and with its account's token, opens a data
// channel and runs a command, a terminal and a download; and the same through coturn alone, when
// the phone and the agent sit in namespaces that cannot reach each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <boost/json.hpp>

#include "agent_process.hpp"
#include "core/base64.hpp"
#include "ice_servers.hpp"
#include "network_namespace.hpp"
#include "phone_process.hpp"
#include "server_process.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDeviceId = "0f1e2d3c-4b5a-4697-8877-665544332211";

std::string serverCode(AgentProcess& agent, ServerProcess& server) {
    auto line = agent.waitForLine("PAIRING CODE (from server): ", 20s);
    EXPECT_TRUE(line) << agent.stderrText() << server.log();
    std::smatch match;
    if (!line || !std::regex_search(*line, match, std::regex("([0-9A-F]{6})"))) return {};
    return match[1];
}

// The channel opens, and a command, a terminal and a download each work over it.
void runsOsTerminalAndDownload(PhoneProcess& phone, int conn, const std::string& home) {
    ASSERT_TRUE(phone.waitFor("open", conn, 30s));
    phone.send(R"({"type":"os"})");
    auto reply = phone.waitForMessage(conn, R"("type":"os")");
    ASSERT_TRUE(reply);
    EXPECT_THAT(reply->data, HasSubstr(R"("platform":"linux")"));

    auto session = "t" + std::to_string(conn);
    phone.send(R"({"type":"pty_create","session_id":")" + session + R"(","cols":80,"rows":24})");
    phone.send(R"({"type":"pty_input","session_id":")" + session + R"(","data":"echo remote-$((6*7))\n"})");
    EXPECT_TRUE(phone.waitForMessage(conn, "remote-42"));

    std::string content = "bytes from the far PC " + std::to_string(conn) + std::string(3000, '\x7f');
    std::ofstream(home + "/far.bin", std::ios::binary) << content;
    phone.send(boost::json::serialize(boost::json::object{{"type", "file_download"}, {"path", home + "/far.bin"}}));
    auto file = phone.waitForMessage(conn, R"("type":"file_data")");
    ASSERT_TRUE(file);
    EXPECT_EQ(boost::json::parse(file->data).at("data").as_string(), quorbit::encodeBase64(content));
}

// Debian's coturn on UDP 3478, its log read line by line.
struct Coturn {
    explicit Coturn(std::vector<std::string> options)
        : process([&] {
              std::vector<std::string> argv{"/bin/sh", "-c", "exec turnserver \"$@\" 2>&1", "turnserver", "-n",
                                            "--listening-port=3478", "--no-tls", "--no-dtls", "--no-cli",
                                            "--log-file=stdout", "--simple-log", "--verbose"};
              argv.insert(argv.end(), options.begin(), options.end());
              return argv;
          }()) {}
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            if (auto line = process.readLine(left)) output += *line + "\n";
        }
        return true;
    }
    ChildProcess process;
    std::string output;
};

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
    auto code = serverCode(agent, server);
    ASSERT_FALSE(code.empty());

    auto devices = server.request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}});
    EXPECT_THAT(devices.body, HasSubstr(R"("device_id":")" + kDeviceId + R"(")"));
    EXPECT_THAT(devices.body, HasSubstr(R"("online":true)"));

    PhoneProcess phone;
    phone.connect(server.wssUrl("/ws/phone?pairing_code=" + code + "&name=Pixel"));
    runsOsTerminalAndDownload(phone, 0, dir.path());
    EXPECT_THAT(server.request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}}).body,
                HasSubstr(R"("connected_client":"Pixel")"));

    phone.connect(server.wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada));
    runsOsTerminalAndDownload(phone, 1, dir.path());

    // Another account's phone is refused before any offer reaches the agent.
    phone.connect(server.wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + bob));
    auto refused = phone.waitFor("error", -1, 15s);
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused->data, HasSubstr("404"));

    unsetenv("SSL_CERT_FILE");
    for (const auto& secret : {ada, bob, code}) EXPECT_THAT(server.log(), Not(HasSubstr(secret)));
}

// The agent and the phone each in a namespace of their own that reaches only the test's: the
// server and coturn run here, and nothing forwards between the two, so the channel can only run
// through the relay. The agent names the relay by its own settings, the phone takes it from the
// server's "ready" with a credential minted from the shared secret.
TEST(ServerRemoteRoad, PhoneAndAgentThatCannotMeetConnectThroughCoturn) {
    if (std::system("command -v turnserver >/dev/null") != 0) GTEST_SKIP() << "coturn is not installed";
    const std::string secret = "relay-secret-for-the-test";
    NetworkNamespace pc("qagt", "10.77.1.1", "10.77.1.2");
    NetworkNamespace handset("qphn", "10.77.2.1", "10.77.2.2");

    TempDir dir;
    Coturn coturn({"--listening-ip=10.77.1.1", "--listening-ip=10.77.2.1", "--relay-ip=10.77.1.1", "--use-auth-secret",
                   "--static-auth-secret=" + secret, "--realm=quorbit.test", "--pidfile=" + (dir / "turnserver.pid"),
                   "--userdb=" + (dir / "turndb")});
    ASSERT_TRUE(coturn.waitFor("Total General servers", 15s)) << coturn.output;

    ServerProcess server(dir / "srv", {"--listen", "0.0.0.0:0", "--turn_servers", "turn:10.77.2.1:3478?transport=udp",
                                       "--turn_secret", secret});
    auto ada = field(signUp(server, "ada@example.com"), "access_token");
    setenv("SSL_CERT_FILE", server.cert().c_str(), 1);
    auto agentTurn = quorbit::server::mintTurnCredential(secret, "agent", std::time(nullptr) + 3600);
    AgentProcess agent({{"SIGNALING_URL", server.url("10.77.1.1")}, {"DEVICE_ID", kDeviceId}, {"SIGNALING_TOKEN", ada},
                        {"TURN_URL", "turn:10.77.1.1:3478"}, {"TURN_USERNAME", agentTurn.username},
                        {"TURN_PASSWORD", agentTurn.password}, {"HOME", dir.path()}},
                       {}, pc.launcher());
    ASSERT_FALSE(serverCode(agent, server).empty());
    // The phone reaches the server here, never the agent.
    ASSERT_TRUE(agent.waitForLine("Listening on"));
    auto reaches = [&](const std::string& address, int port) {
        return handset.run("timeout 3 bash -c \"</dev/tcp/" + address + "/" + std::to_string(port) + "\" 2>/dev/null");
    };
    ASSERT_TRUE(reaches("10.77.2.1", server.port()));
    ASSERT_TRUE(pc.run("timeout 3 bash -c \"</dev/tcp/127.0.0.1/6969\""));
    ASSERT_FALSE(reaches("10.77.1.2", 6969));

    PhoneProcess phone(handset.launcher());
    phone.connect(server.wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada, "10.77.2.1"), 262144, true);
    runsOsTerminalAndDownload(phone, 0, dir.path());
    unsetenv("SSL_CERT_FILE");
    // The relay let the agent's own address in as a peer of an allocation.
    EXPECT_TRUE(coturn.waitFor("peer 10.77.1.2:", 5s)) << coturn.output;
    EXPECT_THAT(server.log(), Not(HasSubstr(ada)));
}
