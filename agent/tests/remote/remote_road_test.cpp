// The remote road end to end: the real agent, a signaling server in the test, and a real WebRTC
// phone (aiortc) that opens a data channel through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/ip/host_name.hpp>
#include <boost/json.hpp>

#include "core/base64.hpp"

#include "agent_process.hpp"
#include "phone_process.hpp"
#include "signaling_server.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDeviceID = "device-7";
const std::string kToken = "tok-SECRET-123";

// A home of its own for the agent, so files and shells touch nothing of the machine's.
struct TempHome {
    TempHome() {
        char pattern[] = "/tmp/quorbit-remote-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempHome() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::unique_ptr<AgentProcess> startAgent(const SignalingServer& server, const std::filesystem::path& home = "/tmp") {
    return std::make_unique<AgentProcess>(std::map<std::string, std::string>{{"SIGNALING_URL", server.baseURL()},
                                                                             {"DEVICE_ID", kDeviceID},
                                                                             {"SIGNALING_TOKEN", kToken},
                                                                             {"HOME", home.string()}});
}

std::string statusBody() { return httpGet("/status").body; }

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Log lines repeat across connections: wait until `needle` was logged `count` times.
bool waitForCount(AgentProcess& agent, const std::string& needle, size_t count, std::chrono::milliseconds timeout = 15s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (occurrences(agent.stderrText(), needle) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A phone whose channel is open and counted.
void openChannel(PhoneProcess& phone, const SignalingServer& server, AgentProcess& agent, int conn,
                 size_t maxMessageSize = 262144) {
    phone.connect(server.phoneURL(), maxMessageSize);
    ASSERT_TRUE(phone.waitFor("open", conn)) << agent.stderrText();
    ASSERT_TRUE(agent.waitForLine("Data channel ready: quorbit"));
}

}  // namespace

TEST(RemoteSignaling, DeviceURLRegisteredCodeAndReconnect) {
    SignalingServer server({.registeredCode = "A1B2C3"});
    auto agent = startAgent(server);
    auto startupCode = agent->waitUntilListening();

    auto target = server.waitForDevice();
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, "/ws/device?device_id=" + kDeviceID + "&token=" + kToken + "&name=" +
                           boost::asio::ip::host_name() + "&platform=linux&pairing_code=" + startupCode);
    ASSERT_TRUE(agent->waitForLine("Connected to signaling server as device " + kDeviceID));

    // The server's code goes to standard output and /status; the LAN still wants the start-up code.
    ASSERT_TRUE(agent->waitForLine("Signaling server assigned pairing code: A1B2C3")) << agent->stderrText();
    ASSERT_TRUE(agent->waitForLine("Enter this code in the mobile app to pair."));
    EXPECT_THAT(agent->stdoutText(),
                HasSubstr("\n*** PAIRING CODE (from server): A1B2C3 ***\nEnter this code in the mobile app to pair.\n\n"));
    EXPECT_THAT(statusBody(), HasSubstr(R"("pairing_code":"A1B2C3")"));
    {
        WsClient lan;
        EXPECT_THAT(lan.pair("A1B2C3").value_or(""), HasSubstr("false"));
    }
    {
        WsClient lan;
        EXPECT_THAT(lan.pair(startupCode).value_or(""), HasSubstr("true"));
    }

    // What the server sends that the agent does not act on is logged raw; a broken message too,
    // and the connection stays up.
    server.sendToDevice(R"({"type":"answer"})");
    server.sendToDevice(R"({"type":"ice_candidate","candidate":{"candidate":"candidate:1 1 udp 1 198.18.0.9 9 typ host","sdpMid":"0","sdpMLineIndex":0}})");
    server.sendToDevice("{broken");
    EXPECT_TRUE(agent->waitForLine(R"(RAW WS MSG: {"type":"answer"})"));
    EXPECT_TRUE(agent->waitForLine("JSON unmarshal error: "));
    EXPECT_TRUE(agent->waitForLine("(raw: {broken)"));
    server.sendToDevice(R"({"type":"registered","pairing_code":"0D0E0F"})");
    EXPECT_TRUE(agent->waitForLine("Signaling server assigned pairing code: 0D0E0F"));

    // Pings keep it alive and are answered with their own payload.
    std::this_thread::sleep_for(2500ms);
    EXPECT_GT(server.pongsWithPayload(), 0);

    // The server drops it: warning pair, 5 s pause, reconnect with the assigned code.
    server.dropDevice();
    auto warning = agent->waitForLine("Warning: signaling connection failed: signaling read error: ");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(agent->waitForLine("Will retry signaling in 5 seconds..."));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(agent->waitForLine("Reconnecting to signaling server...", 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4500ms);
    auto again = server.waitForDevice();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->ends_with("&pairing_code=0D0E0F")) << *again;  // the last code the server assigned

    EXPECT_THAT(agent->stderrText() + agent->stdoutText(), Not(HasSubstr(kToken)));
}

TEST(RemoteDataChannel, PhoneRunsCommandsOverTheChannel) {
    SignalingServer server;
    TempHome home;
    auto agent = startAgent(server, home.path);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    PhoneProcess phone;
    phone.connect(server.phoneURL());

    // Answer first, then trickled candidates with their line index and mid.
    auto answer = server.waitForDeviceMessage(R"("type":"answer")");
    ASSERT_TRUE(answer) << agent->stderrText();
    EXPECT_THAT(*answer, HasSubstr(R"("sdp":{"type":"answer","sdp":"v=0)"));
    auto candidate = server.waitForDeviceMessage(R"("type":"ice_candidate")");
    ASSERT_TRUE(candidate) << agent->stderrText();
    EXPECT_THAT(*candidate, HasSubstr(R"("sdpMid":"0","sdpMLineIndex":0)"));
    EXPECT_TRUE(agent->waitForLine("WebRTC answer sent, waiting for P2P connection..."));

    ASSERT_TRUE(phone.waitFor("open", 0)) << agent->stderrText();
    EXPECT_TRUE(agent->waitForLine("Data channel opened: quorbit"));
    EXPECT_TRUE(agent->waitForLine("Data channel ready: quorbit"));
    EXPECT_TRUE(agent->waitForLine("WebRTC connection state: connected"));
    EXPECT_THAT(statusBody(), HasSubstr(R"("connected":true)"));

    // Text and binary commands alike; every reply is one binary message.
    phone.send(R"({"type":"os"})");
    auto os = phone.waitFor("message", 0);
    ASSERT_TRUE(os);
    EXPECT_TRUE(os->binary);
    EXPECT_EQ(os->data, R"({"platform":"linux","type":"os"})");
    phone.send(R"({"type":"client_info","name":"Pixel 9","platform":"android"})", true);
    phone.send("not json");
    auto invalid = phone.waitFor("message", 0);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->data, R"({"data":"Invalid JSON","type":"error"})");
    EXPECT_THAT(statusBody(), HasSubstr(R"("client_name":"Pixel 9")"));

    // A 300 KiB download arrives as 131072-byte pieces to a phone that takes 256 KiB.
    std::string content;
    for (int i = 0; content.size() < 300 * 1024; ++i) content += char(i * 7 + i / 251);
    auto file = home.path / "big.bin";
    std::ofstream(file, std::ios::binary) << content;
    phone.send(boost::json::serialize(boost::json::object{{"type", "file_download"}, {"path", file.string()}}));
    std::string base64;
    for (int index = 0; index < 4; ++index) {
        auto piece = phone.waitForMessage(0, R"("type":"file_chunk")");
        ASSERT_TRUE(piece) << agent->stderrText();
        auto reply = boost::json::parse(piece->data).as_object();
        EXPECT_EQ(reply["index"].as_int64(), index);
        EXPECT_EQ(reply["total"].as_int64(), 4);
        EXPECT_EQ(reply["chunk"].as_string().size(), index < 3 ? 131072u : 409600u - 3 * 131072u);
        base64 += reply["chunk"].as_string().c_str();
    }
    EXPECT_EQ(base64, quorbit::encodeBase64(content));

    // The phone hangs up: count down; the name stays, as on the LAN, naming the last phone.
    phone.closeConnection();
    EXPECT_TRUE(agent->waitForLine("Data channel closed: quorbit"));
    auto status = statusBody();
    EXPECT_THAT(status, HasSubstr(R"("client_name":"Pixel 9","connected":false)"));
}

TEST(RemoteDataChannel, ReplyTooLargeForThePeerIsDroppedAndTheChannelStaysOpen) {
    SignalingServer server;
    auto agent = startAgent(server);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    PhoneProcess phone;
    openChannel(phone, server, *agent, 0, 65536);

    std::string longType(70000, 'y');
    phone.send(R"({"type":")" + longType + R"("})");
    auto failed = agent->waitForLine("[WEBRTC] data channel send failed (");
    ASSERT_TRUE(failed);
    EXPECT_THAT(*failed, HasSubstr("(70043 bytes, type=error): "));

    phone.send(R"({"type":"os"})");
    auto os = phone.waitForMessage(0, R"("type":"os")");
    EXPECT_TRUE(os);
    EXPECT_FALSE(phone.waitFor("close", 0, 100ms));
}

TEST(RemoteDataChannel, SecondOfferReplacesTheFirstConnection) {
    SignalingServer server;
    auto agent = startAgent(server);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    PhoneProcess phone;
    openChannel(phone, server, *agent, 0);

    for (int conn = 1; conn <= 3; ++conn) {
        phone.connect(server.phoneURL());
        ASSERT_TRUE(phone.waitFor("open", conn)) << agent->stderrText();
        EXPECT_TRUE(phone.waitFor("close", conn - 1));
        phone.send(R"({"type":"os"})");
        EXPECT_TRUE(phone.waitForMessage(conn, R"("type":"os")"));
    }
    // Exactly one phone counts, however many connections it went through.
    EXPECT_THAT(statusBody(), HasSubstr(R"("connected":true)"));
    phone.closeConnection();
    EXPECT_TRUE(waitForCount(*agent, "Data channel closed: quorbit", 4));
    EXPECT_THAT(statusBody(), HasSubstr(R"("connected":false)"));
}

TEST(RemoteSignaling, ServerThatNeverPingsIsLeftAfterTheReadDeadline) {
    SignalingServer server({.ping = false});
    auto agent = startAgent(server);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    auto connected = std::chrono::steady_clock::now();
    server.sendToDevice(R"({"type":"hello"})");  // ordinary messages do not renew the deadline
    auto warning = agent->waitForLine("Warning: signaling connection failed: signaling read error: i/o timeout", 60s);
    ASSERT_TRUE(warning);
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 44s);
    EXPECT_TRUE(server.waitForDevice(10s));
}

TEST(RemoteDataChannel, TerminalOutputFollowsThePhoneToItsNewChannel) {
    SignalingServer server;
    TempHome home;
    auto agent = startAgent(server, home.path);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    PhoneProcess phone;
    openChannel(phone, server, *agent, 0);

    phone.send(R"({"type":"pty_create","session_id":"t1","cols":80,"rows":24})");
    phone.send(R"({"type":"pty_input","session_id":"t1","data":"echo first-$((2*3))\n"})");
    ASSERT_TRUE(phone.waitForMessage(0, "first-6")) << agent->stderrText();

    // Output produced after the phone came back over a new offer reaches the new channel,
    // without any command from it.
    phone.send(R"({"type":"pty_input","session_id":"t1","data":"sleep 4; echo later-$((5*5))\n"})");
    phone.connect(server.phoneURL());
    ASSERT_TRUE(phone.waitFor("open", 1));
    auto later = phone.waitForMessage(1, "later-25");
    ASSERT_TRUE(later) << agent->stderrText();
    EXPECT_THAT(later->data, HasSubstr(R"("session_id":"t1","type":"pty_output")"));
}

namespace {

size_t threadCount(pid_t pid) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++count;
    return count;
}

}  // namespace

TEST(RemoteDataChannel, ManyOffersLeaveNoThreadsBehind) {
    SignalingServer server;
    auto agent = startAgent(server);
    agent->waitUntilListening();
    ASSERT_TRUE(server.waitForDevice());
    PhoneProcess phone;
    openChannel(phone, server, *agent, 0);
    auto reoffer = [&](int conn) {
        phone.connect(server.phoneURL());
        ASSERT_TRUE(phone.waitFor("open", conn)) << agent->stderrText();
        phone.send(R"({"type":"os"})");
        ASSERT_TRUE(phone.waitForMessage(conn, R"("type":"os")"));
    };
    for (int conn = 1; conn <= 3; ++conn) reoffer(conn);  // the stack's own threads are all up now
    std::this_thread::sleep_for(1s);
    size_t settled = threadCount(agent->pid());

    for (int conn = 4; conn <= 15; ++conn) reoffer(conn);
    // Replaced connections and their channels' workers wind down shortly after the new one opens.
    size_t after = threadCount(agent->pid());
    for (int i = 0; i < 50 && after > settled + 2; ++i) {
        std::this_thread::sleep_for(100ms);
        after = threadCount(agent->pid());
    }
    EXPECT_LE(after, settled + 2) << "threads before: " << settled;
    EXPECT_THAT(statusBody(), HasSubstr(R"("connected":true)"));
}
