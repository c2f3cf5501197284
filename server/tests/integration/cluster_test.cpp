// Three nodes on one PostgreSQL and one Redis, all started here in the test namespace: a device
// registered on one node is reached by a phone on another, survives its node's death by
// reconnecting through the load balancer, and a phone never waits on a node that is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "agent_process.hpp"
#include "cluster_parts.hpp"
#include "phone_process.hpp"
#include "server_process.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const std::string kDeviceId = "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d";
const std::string kOffer = R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 offer"}})";
const std::string kAnswer = R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0 answer"}})";

// Nodes share the certificate and the token key, as a deployment copies them to each.
class Cluster {
public:
    Cluster() {
        for (size_t i = 0; i < nodes_.size(); ++i) {
            ports_[i] = freeLoopbackPort();
            auto [status, output] = ServerProcess::runOnce({"--init", dir(i), "--listen", listen(i), "--argon2_ops", "1",
                                                            "--argon2_mem_kib", "8192"});
            if (status != 0) throw std::runtime_error("init failed:\n" + output);
            if (i > 0)
                for (const char* file : {"cert.pem", "key.pem", "token.key"})
                    fs::copy_file(dir(0) + "/" + file, dir(i) + "/" + file, fs::copy_options::overwrite_existing);
        }
        for (size_t i = 0; i < nodes_.size(); ++i) start(i);
    }

    void start(size_t i) {
        nodes_[i] = std::make_unique<ServerProcess>(
            dir(i), std::vector<std::string>{"--database_url", postgres_.url(), "--bus_url", redis_.url(),
                                             "--answer_timeout", "3"});
    }
    ServerProcess& node(size_t i) { return *nodes_[i]; }
    unsigned short port(size_t i) const { return ports_[i]; }

    // Polls a node's log for a line, as nodes log what they do.
    bool logged(size_t i, const std::string& text, std::chrono::seconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (node(i).log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    std::string dir(size_t i) const { return tmp_ / ("node" + std::to_string(i)); }
    std::string listen(size_t i) const { return "127.0.0.1:" + std::to_string(ports_[i]); }

    TempDir tmp_;
    PostgresProcess postgres_;
    RedisProcess redis_;
    std::array<unsigned short, 3> ports_{};
    std::array<std::unique_ptr<ServerProcess>, 3> nodes_;
};

std::string deviceTarget(const std::string& id, const std::string& token) {
    return "/ws/device?device_id=" + id + "&token=" + token + "&name=PC&platform=linux";
}

void runsOsAndTerminal(PhoneProcess& phone, int conn, const std::string& log) {
    ASSERT_TRUE(phone.waitFor("open", conn, 30s)) << log;
    phone.send(R"({"type":"os"})");
    auto os = phone.waitForMessage(conn, R"("type":"os")");
    ASSERT_TRUE(os) << log;
    EXPECT_THAT(os->data, HasSubstr(R"("platform":"linux")"));
    auto session = "t" + std::to_string(conn);
    phone.send(R"({"type":"pty_create","session_id":")" + session + R"(","cols":80,"rows":24})");
    phone.send(R"({"type":"pty_input","session_id":")" + session + R"(","data":"echo node-$((6*7))\n"})");
    EXPECT_TRUE(phone.waitForMessage(conn, "node-42")) << log;
}

}  // namespace

TEST(ServerCluster, DeviceOnOneNodeServedFromAnotherAndMovedWhenItsNodeDies) {
    TempDir home;
    Cluster cluster;
    TcpProxy balancer({cluster.port(0), cluster.port(1), cluster.port(2)});
    auto session = signUp(cluster.node(2), "ada@example.com");
    auto ada = field(session, "access_token");

    // Accounts and refresh tokens are the database's: a token issued by one node is renewed by
    // another, and its reuse on a third ends the session.
    auto body = [](const std::string& token) { return R"({"refresh_token":")" + token + R"("})"; };
    auto renewed = cluster.node(1).request("POST", "/auth/v1/token?grant_type=refresh_token", body(field(session, "refresh_token")));
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(cluster.node(0).request("POST", "/auth/v1/token?grant_type=refresh_token", body(field(session, "refresh_token"))).status, 400);
    ada = field(signUp(cluster.node(0), "ada@example.com"), "access_token");
    auto bob = field(signUp(cluster.node(1), "bob@example.com"), "access_token");

    setenv("SSL_CERT_FILE", cluster.node(0).cert().c_str(), 1);
    AgentProcess agent({{"SIGNALING_URL", "https://127.0.0.1:" + std::to_string(balancer.port())},
                        {"DEVICE_ID", kDeviceId}, {"SIGNALING_TOKEN", ada}, {"HOME", home.path()}});
    agent.waitUntilListening();
    auto line = agent.waitForLine("PAIRING CODE (from server): ", 20s);
    ASSERT_TRUE(line) << agent.stderrText() << cluster.node(0).log();
    ASSERT_TRUE(cluster.logged(0, "device " + kDeviceId + " online", 5s));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*line, match, std::regex("([0-9A-F]{6})")));
    std::string code = match[1];

    // Another node lists it online; another account cannot claim its id anywhere.
    EXPECT_THAT(cluster.node(1).request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}}).body,
                HasSubstr(R"("online":true)"));
    EXPECT_EQ(cluster.node(2).socket(deviceTarget(kDeviceId, bob))->handshakeStatus(), 403);
    EXPECT_EQ(cluster.node(2).socket("/ws/phone?device_id=" + kDeviceId + "&token=" + bob)->handshakeStatus(), 404);

    // The phone on node C reaches the device on node A, signed in and by the code.
    PhoneProcess phone;
    phone.connect(cluster.node(2).wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada + "&name=Pixel"));
    runsOsAndTerminal(phone, 0, cluster.node(2).log());
    EXPECT_THAT(cluster.node(1).request("GET", "/devices", {}, {{"Authorization", "Bearer " + ada}}).body,
                HasSubstr(R"("connected_client":"Pixel")"));
    phone.connect(cluster.node(2).wssUrl("/ws/phone?pairing_code=" + code));
    runsOsAndTerminal(phone, 1, cluster.node(2).log());

    // Node A dies without a word; the agent's retry lands on node B through the balancer.
    cluster.node(0).process().kill();
    ASSERT_TRUE(cluster.logged(1, "device " + kDeviceId + " online", 20s))
        << agent.stdoutText() << agent.stderrText() << cluster.node(1).log() << cluster.node(2).log();
    phone.connect(cluster.node(2).wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada));
    runsOsAndTerminal(phone, 2, cluster.node(2).log());

    // Node A back with an empty memory serves at once: the device stays on B, the phone comes in on A.
    cluster.start(0);
    phone.connect(cluster.node(0).wssUrl("/ws/phone?device_id=" + kDeviceId + "&token=" + ada));
    runsOsAndTerminal(phone, 3, cluster.node(0).log());
    unsetenv("SSL_CERT_FILE");
}

TEST(ServerCluster, APhoneNeverWaitsOnANodeThatIsGone) {
    Cluster cluster;
    auto ada = field(signUp(cluster.node(2), "ada@example.com"), "access_token");
    auto device = cluster.node(0).socket(deviceTarget("pc-1", ada));
    ASSERT_EQ(device->handshakeStatus(), 101);
    ASSERT_THAT(device->read().value_or(""), HasSubstr("registered"));

    auto phoneFor = [&] {
        auto phone = cluster.node(2).socket("/ws/phone?device_id=pc-1&token=" + ada);
        EXPECT_EQ(phone->handshakeStatus(), 101);
        EXPECT_THAT(phone->read().value_or(""), HasSubstr(R"("type":"ready")"));
        return phone;
    };
    // The offer crosses to node A and the answer comes back to node C.
    auto phone = phoneFor();
    phone->sendText(kOffer);
    EXPECT_EQ(device->read().value_or(""), kOffer);
    device->sendText(kAnswer);
    EXPECT_EQ(phone->read().value_or(""), kAnswer);

    // The device's node vanishes after the offer reached it: the wait for the answer ends.
    auto waiting = phoneFor();
    waiting->sendText(kOffer);
    EXPECT_EQ(device->read().value_or(""), kOffer);
    cluster.node(0).process().kill();
    auto ended = waiting->read(8s);
    ASSERT_TRUE(ended);
    EXPECT_THAT(*ended, HasSubstr("the device did not answer in time"));
    EXPECT_TRUE(waiting->closedByPeer());

    // The device's record outlives its node for a few seconds, but nothing listens there now: the
    // next phone is told at once rather than left waiting.
    auto late = phoneFor();
    auto refused = late->read(3s);
    ASSERT_TRUE(refused);
    EXPECT_THAT(*refused, HasSubstr("the device is not reachable"));
    EXPECT_TRUE(late->closedByPeer());
}

TEST(ServerCluster, WrongCodesCountOnEveryNode) {
    Cluster cluster;
    auto ada = field(signUp(cluster.node(0), "ada@example.com"), "access_token");
    auto device = cluster.node(0).socket(deviceTarget("pc-1", ada));
    auto code = field(device->read().value_or(""), "pairing_code");
    ASSERT_FALSE(code.empty());
    std::string wrong = code == "000000" ? "000001" : "000000";

    // A code registered on node A is found from node C.
    auto phone = cluster.node(2).socket("/ws/phone?pairing_code=" + code);
    EXPECT_EQ(phone->handshakeStatus(), 101);
    // Five wrong codes spread over the nodes block the sender everywhere, the right code included.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(cluster.node(i % 3).socket("/ws/phone?pairing_code=" + wrong)->handshakeStatus(), 403) << i;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cluster.node(i).socket("/ws/phone?pairing_code=" + code)->handshakeStatus(), 429) << i;
}
