// The pure parts of the remote road: device URL, proxy choice, message record, ICE servers.
#include <gtest/gtest.h>

#include <map>

#include "remote/signaling_message.hpp"
#include "remote/signaling_url.hpp"
#include "remote/webrtc_stack.hpp"

using namespace quorbit;

TEST(DeviceURL, SchemesRewrittenPathKeptValuesInsertedAsTheyAre) {
    DeviceURLFields fields{"dev 1", "", "My PC", "linux", "0A1B2C"};
    const std::string query = "/ws/device?device_id=dev 1&token=&name=My PC&platform=linux&pairing_code=0A1B2C";
    struct Case {
        std::string signalingURL, expectedBase;
    } cases[] = {
        {"https://sig.example.com", "wss://sig.example.com"},
        {"http://sig.example.com:8080/base", "ws://sig.example.com:8080/base"},
        {"wss://sig.example.com", "wss://sig.example.com"},
        {"ws://10.0.0.1:9", "ws://10.0.0.1:9"},
        {"ftp://odd", "ftp://odd"},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceURL(c.signalingURL, fields), c.expectedBase + query) << c.signalingURL;
}

TEST(SignalingURL, ParsesWhatTheDialerNeeds) {
    auto parts = parseURL("wss://user:pw@[::1]:8443/ws/device?x=1");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, "::1");
    EXPECT_EQ(parts->port, "8443");
    EXPECT_EQ(parts->userinfo, "user:pw");
    EXPECT_EQ(parts->target, "/ws/device?x=1");
    EXPECT_EQ(parts->hostPort(), "[::1]:8443");
    EXPECT_EQ(parseURL("ws://host?q")->target, "/?q");
    EXPECT_EQ(parseURL("wss://host")->port, "443");
    EXPECT_FALSE(parseURL("no-scheme"));
    EXPECT_FALSE(parseURL("ws://host:80x/"));
}

TEST(SignalingProxy, ChosenFromTheEnvironmentAsUsual) {
    struct Case {
        std::string url;
        std::map<std::string, std::string> env;
        std::string expectedProxy;  // host:port, or empty for a direct connection
    } cases[] = {
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "http://proxy:3128"}}, "proxy:3128"},
        {"wss://sig.example.com/x", {{"https_proxy", "proxy:3128"}}, "proxy:3128"},
        {"wss://sig.example.com/x", {{"HTTP_PROXY", "http://proxy:3128"}}, ""},
        {"ws://sig.example.com/x", {{"HTTP_PROXY", "http://proxy"}}, "proxy:80"},
        {"ws://127.0.0.1:5/x", {{"HTTP_PROXY", "http://proxy:1"}}, ""},
        {"ws://localhost:5/x", {{"HTTP_PROXY", "http://proxy:1"}}, ""},
        {"ws://[::1]:5/x", {{"HTTP_PROXY", "http://proxy:1"}}, ""},
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"NO_PROXY", "other.org, example.com"}}, ""},
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"NO_PROXY", ".example.com"}}, ""},
        {"wss://badexample.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"NO_PROXY", "example.com"}}, "proxy:1"},
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"no_proxy", "*"}}, ""},
        {"ws://10.1.2.3:80/x", {{"HTTP_PROXY", "proxy:1"}, {"NO_PROXY", "10.0.0.0/8"}}, ""},
        {"ws://11.1.2.3:80/x", {{"HTTP_PROXY", "proxy:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "proxy:1"},
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"NO_PROXY", "sig.example.com:8443"}}, "proxy:1"},
        {"wss://sig.example.com/x", {{"HTTPS_PROXY", "proxy:1"}, {"NO_PROXY", "sig.example.com:443"}}, ""},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) {
            auto found = c.env.find(name);
            return found == c.env.end() ? std::string() : found->second;
        };
        auto proxy = proxyFor(*parseURL(c.url), lookup);
        ASSERT_TRUE(proxy) << c.url;
        EXPECT_EQ(*proxy ? (*proxy)->hostPort() : "", c.expectedProxy) << c.url;
    }
    auto socks = proxyFor(*parseURL("wss://sig.example.com"), [](const char* name) {
        return std::string(name) == "HTTPS_PROXY" ? "socks5://proxy:1080" : "";
    });
    ASSERT_FALSE(socks);
    EXPECT_EQ(socks.error().message, "proxy scheme socks5 not supported");
}

TEST(SignalingMessageRecord, DecodesWhatTheServerSendsAndRefusesWrongTypes) {
    auto offer = decodeSignalingMessage(
        R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0\r\n"},"extra":[1],"device_id":null})");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->type, "offer");
    ASSERT_TRUE(offer->sdp);
    EXPECT_EQ(offer->sdp->sdp, "v=0\r\n");
    EXPECT_FALSE(offer->candidate);

    auto candidate = decodeSignalingMessage(
        R"({"type":"ice_candidate","candidate":{"candidate":"candidate:1 1 udp 1 1.2.3.4 5 typ host","sdpMid":"0","sdpMLineIndex":0}})");
    ASSERT_TRUE(candidate && candidate->candidate);
    EXPECT_EQ(candidate->candidate->sdpMid, "0");

    for (const char* bad : {"{not json", "[1]", R"({"type":5})", R"({"type":"offer","sdp":"text"})",
                            R"({"type":"x","candidate":{"sdpMLineIndex":"0"}})"})
        EXPECT_FALSE(decodeSignalingMessage(bad)) << bad;
}

TEST(SignalingMessageRecord, EncodesInRecordOrderLeavingOutWhatIsAbsent) {
    EXPECT_EQ(encodeSignalingMessage({.type = "answer", .sdp = SessionDescription{"answer", "v=0\r\n"}}),
              R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0\r\n"}})");
    EXPECT_EQ(encodeSignalingMessage({.type = "ice_candidate", .candidate = IceCandidateInit{"candidate:1", "0", 0, "uf"}}),
              R"({"type":"ice_candidate","candidate":{"candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":"uf"}})");
}

TEST(IceServers, StunAlwaysTurnFromTheEnvironment) {
    auto lookup = [](std::map<std::string, std::string> values) {
        return [values](const char* name) {
            auto found = values.find(name);
            return found == values.end() ? std::string() : found->second;
        };
    };
    auto plain = iceServersFromEnvironment(lookup({}));
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 2u);
    EXPECT_EQ((*plain)[0].hostname, "stun.l.google.com");
    EXPECT_EQ((*plain)[0].port, 19302);
    EXPECT_EQ((*plain)[0].type, rtc::IceServer::Type::Stun);

    struct Case {
        std::string url;
        std::string host;
        uint16_t port;
        rtc::IceServer::RelayType relay;
    } cases[] = {
        {"turn:turn.example.org:3478", "turn.example.org", 3478, rtc::IceServer::RelayType::TurnUdp},
        {"turn:198.18.0.7:3479?transport=tcp", "198.18.0.7", 3479, rtc::IceServer::RelayType::TurnTcp},
        {"turns:turn.example.org", "turn.example.org", 5349, rtc::IceServer::RelayType::TurnTls},
    };
    for (const auto& c : cases) {
        auto servers = iceServersFromEnvironment(
            lookup({{"TURN_URL", c.url}, {"TURN_USERNAME", "phone:1"}, {"TURN_PASSWORD", "p@ss:word"}}));
        ASSERT_TRUE(servers) << c.url;
        ASSERT_EQ(servers->size(), 3u);
        const auto& turn = servers->back();
        EXPECT_EQ(turn.type, rtc::IceServer::Type::Turn) << c.url;
        EXPECT_EQ(turn.hostname, c.host) << c.url;
        EXPECT_EQ(turn.port, c.port) << c.url;
        EXPECT_EQ(turn.relayType, c.relay) << c.url;
        // Taken as they are: a colon or @ in them must not be read as part of a URL.
        EXPECT_EQ(turn.username, "phone:1");
        EXPECT_EQ(turn.password, "p@ss:word");
    }
    auto broken = iceServersFromEnvironment(lookup({{"TURN_URL", "turn:"}}));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("TURN_URL: ")) << broken.error().message;
}
