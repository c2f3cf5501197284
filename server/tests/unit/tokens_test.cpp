#include <gtest/gtest.h>

#include "access_tokens.hpp"
#include "ice_servers.hpp"
#include "secrets.hpp"

using namespace quorbit::server;

TEST(AccessTokens, SignedExpiringAndBoundToTheKey) {
    ASSERT_TRUE(initCrypto());
    AccessTokens tokens(std::string(32, 'k')), other(std::string(32, 'o'));
    auto token = tokens.issue({"acct", "sess", 1000});
    auto claims = tokens.check(token, 999);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->accountId, "acct");
    EXPECT_EQ(claims->sessionId, "sess");

    EXPECT_EQ(tokens.check(token, 1000).error().message, "token expired");
    EXPECT_FALSE(other.check(token, 999));
    auto tampered = token;
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(tokens.check(tampered, 999));
    EXPECT_FALSE(tokens.check("", 999));
    EXPECT_FALSE(tokens.check(std::string(5000, 'q'), 999));
}

TEST(IceServers, TurnRestCredentials) {
    ASSERT_TRUE(initCrypto());
    // base64(HMAC-SHA1("north-secret", "1700000000:alice")), computed independently.
    auto credential = mintTurnCredential("north-secret", "alice", 1700000000);
    EXPECT_EQ(credential.username, "1700000000:alice");
    EXPECT_EQ(credential.password, "g+jb180fcj+xlpA/2mP60OdIgU0=");

    IceServers servers({"stun:stun.example:3478"}, {"turn:turn.example:3478"}, "north-secret", std::chrono::seconds(60));
    auto list = servers.forSession("alice", 1699999940);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].at("username").as_string(), "1700000000:alice");
    EXPECT_EQ(list[1].at("credential").as_string(), "g+jb180fcj+xlpA/2mP60OdIgU0=");
    EXPECT_TRUE(IceServers({}, {}, "", std::chrono::seconds(60)).forSession("x", 0).empty());
}
