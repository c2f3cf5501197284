#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "secrets.hpp"
#include "signaling_hub.hpp"
#include "signaling_message.hpp"

using namespace quorbit::server;
using ::testing::HasSubstr;

namespace {

struct FakePeer : SignalingPeer {
    std::vector<std::string> sent;
    std::string closedWith;
    bool closed = false;
    void send(std::string text) override { sent.push_back(std::move(text)); }
    void close(std::string reason) override {
        closed = true;
        closedWith = std::move(reason);
    }
    // The code of the latest "registered".
    std::string code() const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (auto at = it->find("pairing_code\":\""); at != std::string::npos) return it->substr(at + 15, 6);
        return {};
    }
};

}  // namespace

TEST(SignalingMessage, OnlyBoundedKnownRecordsPass) {
    auto offer = relayableSignal(R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0"},"extra":{"a":1}})", kFromPhone);
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer, R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0"}})");
    auto candidate = relayableSignal(
        R"({"type":"ice_candidate","candidate":{"candidate":"candidate:1 1 udp 1 1.2.3.4 9 typ host","sdpMid":"0","sdpMLineIndex":0}})",
        kFromDevice);
    ASSERT_TRUE(candidate);
    EXPECT_THAT(*candidate, HasSubstr(R"("sdpMLineIndex":0)"));

    struct Case {
        std::string text, error;
    } refused[] = {
        {"{broken", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"({"type":"answer","sdp":{"type":"answer","sdp":"x"}})", "type answer is not relayed"},
        {R"({"type":"offer","sdp":{"type":"answer","sdp":"x"}})", "sdp.type is not offer"},
        {R"({"type":"offer"})", "sdp is missing"},
        {R"({"type":"offer","sdp":{"type":"offer","sdp":")" + std::string(50000, 'a') + R"("}})", "sdp is longer"},
        {R"({"type":"offer","sdp":{"type":"offer","sdp":"x","deep":{"a":{"b":{"c":{}}}}}})", "not JSON"},
        {std::string(70000, ' '), "message too large"},
        {R"({"type":"ice_candidate","candidate":{"candidate":"c","sdpMLineIndex":-1}})", "sdpMLineIndex"},
    };
    for (const auto& c : refused) {
        auto result = relayableSignal(c.text, kFromPhone);
        ASSERT_FALSE(result) << c.text.substr(0, 80);
        EXPECT_THAT(result.error().message, HasSubstr(c.error));
    }
}

TEST(SignalingHub, CodesRelayReplacementAndAccounts) {
    ASSERT_TRUE(initCrypto());
    SignalingHub hub(1000);
    auto pc = std::make_shared<FakePeer>(), laptop = std::make_shared<FakePeer>();
    hub.deviceOnline({"pc", "ada", "PC", "linux", ""}, pc);
    hub.deviceOnline({"laptop", "bob", "Laptop", "linux", ""}, laptop);
    ASSERT_THAT(pc->sent.back(), HasSubstr(R"("type":"registered")"));
    EXPECT_NE(pc->code(), laptop->code());
    EXPECT_EQ(hub.deviceWithCode(pc->code()), "pc");
    EXPECT_TRUE(hub.ownsOnline("pc", "ada"));
    EXPECT_FALSE(hub.ownsOnline("pc", "bob"));

    auto phone = std::make_shared<FakePeer>();
    ASSERT_TRUE(hub.phoneOnline("pc", pc->code(), "Pixel", phone));
    EXPECT_FALSE(hub.phoneOnline("pc", laptop->code(), "Pixel", std::make_shared<FakePeer>()));  // another device's code
    hub.fromPhone("pc", phone.get(), "offer");
    EXPECT_EQ(pc->sent.back(), "offer");
    hub.fromDevice("pc", pc.get(), "answer");
    EXPECT_EQ(phone->sent.back(), "answer");
    EXPECT_EQ(hub.presenceOf("ada").at("pc").connectedClient, "Pixel");
    EXPECT_EQ(hub.presenceOf("bob").at("laptop").connectedClient, "");

    // A second connection of the device replaces the first (and its phone), keeping the code it shows.
    auto code = pc->code();
    auto again = std::make_shared<FakePeer>();
    hub.deviceOnline({"pc", "ada", "PC", "linux", code}, again);
    EXPECT_TRUE(pc->closed);
    EXPECT_TRUE(phone->closed);
    EXPECT_EQ(again->code(), code);
    hub.deviceOffline("pc", pc.get());  // the old socket's end changes nothing
    EXPECT_EQ(hub.onlineDevices(), 2u);
    hub.fromPhone("pc", phone.get(), "stale offer");  // the replaced phone no longer reaches it
    EXPECT_NE(again->sent.back(), "stale offer");

    // A code the device was never given is not kept.
    auto other = std::make_shared<FakePeer>();
    hub.deviceOnline({"laptop", "bob", "Laptop", "linux", "ABCDEF"}, other);
    EXPECT_NE(other->code(), "ABCDEF");

    hub.deviceOffline("pc", again.get());
    EXPECT_FALSE(hub.deviceWithCode(code));
    EXPECT_TRUE(hub.presenceOf("ada").empty());
}

TEST(SignalingHub, FailedAttemptsRotateOlderCodes) {
    ASSERT_TRUE(initCrypto());
    SignalingHub hub(3);
    auto first = std::make_shared<FakePeer>();
    hub.deviceOnline({"one", "ada", "PC", "linux", ""}, first);
    hub.codeFailed();
    auto second = std::make_shared<FakePeer>();
    hub.deviceOnline({"two", "ada", "PC", "linux", ""}, second);
    auto firstCode = first->code(), secondCode = second->code();
    hub.codeFailed();
    EXPECT_EQ(first->sent.size(), 1u);
    hub.codeFailed();  // three since the first code was issued, two since the second
    ASSERT_EQ(first->sent.size(), 2u);
    EXPECT_NE(first->code(), firstCode);
    EXPECT_FALSE(hub.deviceWithCode(firstCode));
    EXPECT_EQ(hub.deviceWithCode(first->code()), "one");
    EXPECT_EQ(second->sent.size(), 1u);
    hub.codeFailed();
    EXPECT_NE(second->code(), secondCode);
    // A rotated code presented on reconnection is not given back.
    auto back = std::make_shared<FakePeer>();
    hub.deviceOnline({"one", "ada", "PC", "linux", firstCode}, back);
    EXPECT_NE(back->code(), firstCode);
}
