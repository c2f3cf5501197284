#include <gtest/gtest.h>

#include "accounts.hpp"
#include "child_process.hpp"
#include "migrations.hpp"
#include "secrets.hpp"
#include "sqlite_store.hpp"

using namespace quorbit::server;
using quorbit::test::TempDir;

TEST(SqliteStore, MigratesOnceAndKeepsEverythingAcrossReopening) {
    TempDir dir;
    auto path = dir / "server.db";
    {
        auto store = SqliteStore::open(path);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_EQ((*store)->schemaVersion(), migrations().back().version);
        ASSERT_TRUE((*store)->createAccount({"a1", "ada@example.com", "hash"}, 1).value());
        EXPECT_FALSE((*store)->createAccount({"a2", "ada@example.com", "hash"}, 1).value());
        ASSERT_TRUE((*store)->createSession("s1", "a1", 1));
        ASSERT_TRUE((*store)->addRefreshToken("r1", "s1", 1, 100));
        EXPECT_TRUE((*store)->claimDevice("a1", {"pc", "PC", "linux", 5}).value());
    }
    auto store = SqliteStore::open(path);
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->accountByEmail("ada@example.com").value()->id, "a1");
    EXPECT_FALSE((*store)->claimDevice("someone-else", {"pc", "PC", "linux", 6}).value());
    auto devices = (*store)->devicesOf("a1").value();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "pc");

    // Each refresh token is good once; its second use ends the session.
    EXPECT_EQ((*store)->useRefreshToken("r1", 2).value().outcome, RefreshUse::Outcome::Valid);
    EXPECT_EQ((*store)->useRefreshToken("r1", 3).value().outcome, RefreshUse::Outcome::Reused);
    EXPECT_FALSE((*store)->sessionActive("s1").value());
    EXPECT_EQ((*store)->useRefreshToken("nope", 3).value().outcome, RefreshUse::Outcome::Unknown);
    ASSERT_TRUE((*store)->createSession("s2", "a1", 1));
    ASSERT_TRUE((*store)->addRefreshToken("r2", "s2", 1, 100));
    EXPECT_EQ((*store)->useRefreshToken("r2", 100).value().outcome, RefreshUse::Outcome::Unknown);  // expired
}

TEST(Accounts, SignUpSignInRefreshLogOutAndThrottle) {
    ASSERT_TRUE(initCrypto());
    TempDir dir;
    auto store = SqliteStore::open(dir / "server.db");
    ASSERT_TRUE(store);
    AccessTokens tokens(std::string(32, 'k'));
    PasswordHasher hasher(1, 8192);
    Accounts accounts(**store, tokens, hasher, {std::chrono::seconds(60), std::chrono::seconds(3600)});

    auto made = accounts.signUp(" Ada@Example.com ", "correct horse", "loopback");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->email, "ada@example.com");
    EXPECT_EQ(accounts.signUp("ada@example.com", "correct horse", "loopback").error().message, "User already registered");
    EXPECT_EQ(accounts.signUp("bob@example.com", "short", "loopback").error().code, "weak_password");
    EXPECT_EQ(accounts.signUp("not-an-address", "correct horse", "loopback").error().status, 400);
    // The database never holds the password or a refresh token as given.
    EXPECT_NE((*store)->accountByEmail("ada@example.com").value()->passwordHash.find("$argon2id$"), std::string::npos);

    auto signedIn = accounts.signIn("ada@example.com", "correct horse", "loopback");
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(accounts.authenticate(signedIn->accessToken));

    auto renewed = accounts.refresh(signedIn->refreshToken);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->refreshToken, signedIn->refreshToken);
    EXPECT_EQ(accounts.refresh(signedIn->refreshToken).error().code, "refresh_token_already_used");
    EXPECT_FALSE(accounts.refresh(renewed->refreshToken));  // the reuse ended the whole session
    EXPECT_FALSE(accounts.authenticate(renewed->accessToken));

    auto other = accounts.signIn("ada@example.com", "correct horse", "loopback");
    ASSERT_TRUE(other);
    ASSERT_TRUE(accounts.logOut(other->accessToken));
    EXPECT_FALSE(accounts.authenticate(other->accessToken));
    EXPECT_FALSE(accounts.refresh(other->refreshToken));

    // Five wrong passwords for an account: the sixth try is refused without checking, even the right one.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(accounts.signIn("ada@example.com", "wrong", "192.0.2." + std::to_string(i)).error().status, 400);
    auto blocked = accounts.signIn("ada@example.com", "correct horse", "192.0.2.99");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().status, 429);
    EXPECT_GT(blocked.error().retryAfter, 0);
    // An unknown address is refused like a wrong password.
    EXPECT_EQ(accounts.signIn("nobody@example.com", "correct horse", "loopback").error().message,
              "Invalid login credentials");
}
