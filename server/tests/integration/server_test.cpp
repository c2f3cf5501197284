// The real server over HTTPS: its command line, the account calls as the companion makes them, the
// device socket's refusals, and a restart on the same folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/json.hpp>

#include "server_process.hpp"

using namespace quorbit::test;
using ::testing::HasSubstr;
using ::testing::Not;
namespace json = boost::json;

namespace {

std::string credentials(const std::string& email, const std::string& password) {
    return json::serialize(json::object{{"email", email}, {"password", password}});
}

std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

std::string deviceTarget(const std::string& id, const std::string& token, const std::string& code = "") {
    return "/ws/device?device_id=" + id + "&token=" + token + "&name=test-pc&platform=linux&pairing_code=" + code;
}

}  // namespace

TEST(ServerCommandLine, HelpInitAndBadOptions) {
    auto [helpStatus, help] = ServerProcess::runOnce({"--help"});
    EXPECT_EQ(helpStatus, 0);
    EXPECT_THAT(help, HasSubstr("--trusted_proxies"));
    EXPECT_THAT(help, HasSubstr("--init DIR"));

    auto [badStatus, bad] = ServerProcess::runOnce({"--colour", "blue"});
    EXPECT_EQ(badStatus, 2);
    EXPECT_EQ(bad, "quorbit-server: unknown option --colour (see --help)\n");

    TempDir dir;
    auto [initStatus, init] = ServerProcess::runOnce({"--init", dir / "srv"});
    EXPECT_EQ(initStatus, 0) << init;
    EXPECT_THAT(init, HasSubstr("quorbit-server --config " + (dir / "srv") + "/server.conf"));
    EXPECT_THAT(init, HasSubstr("https://"));
    for (auto name : {"server.conf", "server.db", "cert.pem", "key.pem", "token.key"})
        EXPECT_TRUE(std::filesystem::exists(dir / "srv/" + name)) << name;
    auto keyPermissions = std::filesystem::status(dir / "srv/key.pem").permissions();
    EXPECT_EQ(keyPermissions & std::filesystem::perms::others_read, std::filesystem::perms::none);
    auto [againStatus, again] = ServerProcess::runOnce({"--init", dir / "srv"});
    EXPECT_EQ(againStatus, 1);
    EXPECT_THAT(again, HasSubstr("exists already"));
}

TEST(ServerAccounts, TheCompanionsCallsAndTheirRefusals) {
    TempDir dir;
    ServerProcess server(dir / "srv", {"--publishable_key", "pk-test"});
    std::map<std::string, std::string> key{{"apikey", "pk-test"}};

    auto made = server.request("POST", "/auth/v1/signup", credentials("ada@example.com", "correct horse"), key);
    ASSERT_EQ(made.status, 200) << made.body;
    auto access = field(made.body, "access_token"), refresh = field(made.body, "refresh_token");
    EXPECT_THAT(made.body, HasSubstr(R"("token_type":"bearer")"));
    EXPECT_THAT(made.body, HasSubstr(R"("email":"ada@example.com")"));

    struct Case {
        std::string target, body;
        std::map<std::string, std::string> headers;
        int status;
        std::string message;
    } refusals[] = {
        {"/auth/v1/signup", credentials("ada@example.com", "correct horse"), key, 422, "User already registered"},
        {"/auth/v1/token?grant_type=password", credentials("ada@example.com", "wrong one"), key, 400, "Invalid login credentials"},
        {"/auth/v1/token?grant_type=password", credentials("ada@example.com", "correct horse"), {}, 401, "Invalid API key"},
        {"/auth/v1/token?grant_type=password", "{not json", key, 400, "The body must be a JSON object."},
        {"/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"guess"})", key, 400, "Invalid Refresh Token"},
        {"/auth/v1/token?grant_type=password", std::string(20000, ' '), key, 413, "too large"},
    };
    for (const auto& c : refusals) {
        auto answer = server.request("POST", c.target, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.target << " " << answer.body;
        EXPECT_THAT(answer.body, HasSubstr(c.message));
    }

    auto signedIn = server.request("POST", "/auth/v1/token?grant_type=password", credentials(" ada@example.com ", "correct horse"), key);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    auto renewed = server.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                  json::serialize(json::object{{"refresh_token", refresh}}), key);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_NE(field(renewed.body, "refresh_token"), refresh);

    EXPECT_EQ(server.request("GET", "/devices", {}, bearer(access)).status, 200);
    auto loggedOut = server.request("POST", "/auth/v1/logout", {}, [&] {
        auto headers = bearer(field(renewed.body, "access_token"));
        headers["apikey"] = "pk-test";
        return headers;
    }());
    EXPECT_EQ(loggedOut.status, 204);
    EXPECT_EQ(server.request("GET", "/devices", {}, bearer(field(renewed.body, "access_token"))).status, 401);
    EXPECT_EQ(server.request("POST", "/auth/v1/token?grant_type=refresh_token",
                             json::serialize(json::object{{"refresh_token", field(renewed.body, "refresh_token")}}), key)
                  .status,
              400);
    EXPECT_EQ(server.request("GET", "/devices", {}, bearer("q1.forged.token")).status, 401);
    EXPECT_EQ(server.request("GET", "/app/").status, 200);

    // Passwords and tokens never reach the log.
    auto log = server.log();
    for (const auto& secret : {std::string("correct horse"), access, refresh, field(renewed.body, "access_token")})
        EXPECT_THAT(log, Not(HasSubstr(secret)));
}

TEST(ServerSignaling, DeviceSocketRefusalsAndCodeRotation) {
    TempDir dir;
    ServerProcess server(dir / "srv", {"--code_rotation_failures", "3"});
    auto ada = field(signUp(server, "ada@example.com"), "access_token");
    auto bob = field(signUp(server, "bob@example.com"), "access_token");

    EXPECT_EQ(server.socket(deviceTarget("pc-1", "q1.not.valid"))->handshakeStatus(), 401);
    EXPECT_EQ(server.socket(deviceTarget("pc-1", ""))->handshakeStatus(), 401);
    EXPECT_EQ(server.socket(deviceTarget("bad%20id", ada))->handshakeStatus(), 400);

    auto device = server.socket(deviceTarget("pc-1", ada));
    ASSERT_EQ(device->handshakeStatus(), 101);
    auto registered = device->read();
    ASSERT_TRUE(registered);
    auto code = field(*registered, "pairing_code");
    EXPECT_THAT(code, ::testing::MatchesRegex("[0-9A-F]{6}"));
    EXPECT_EQ(server.socket(deviceTarget("pc-1", bob))->handshakeStatus(), 403);  // another account's device id

    // Bob's phone never reaches Ada's device; an unknown device is refused the same way.
    EXPECT_EQ(server.socket("/ws/phone?device_id=pc-1&token=" + bob)->handshakeStatus(), 404);
    EXPECT_EQ(server.socket("/ws/phone?device_id=pc-9&token=" + ada)->handshakeStatus(), 404);

    // Wrong codes: three of them replace the device's code; the fifth from one sender blocks it.
    std::string wrong = code == "000000" ? "000001" : "000000";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.socket("/ws/phone?pairing_code=" + wrong)->handshakeStatus(), 403);
    auto rotated = device->read();
    ASSERT_TRUE(rotated);
    auto newCode = field(*rotated, "pairing_code");
    EXPECT_NE(newCode, code);
    EXPECT_EQ(server.socket("/ws/phone?pairing_code=" + code)->handshakeStatus(), 403);
    EXPECT_EQ(server.socket("/ws/phone?pairing_code=" + wrong)->handshakeStatus(), 403);
    EXPECT_EQ(server.socket("/ws/phone?pairing_code=" + newCode)->handshakeStatus(), 429);  // blocked, even when right

    // A phone of the account gets the ICE servers, then relays; what it sends is checked first.
    auto phone = server.socket("/ws/phone?device_id=pc-1&token=" + ada + "&name=Pixel");
    ASSERT_EQ(phone->handshakeStatus(), 101);
    EXPECT_THAT(phone->read().value_or(""), HasSubstr(R"("type":"ready")"));
    auto devices = server.request("GET", "/devices", {}, bearer(ada));
    EXPECT_THAT(devices.body, HasSubstr(R"("device_id":"pc-1")"));
    EXPECT_THAT(devices.body, HasSubstr(R"("connected_client":"Pixel")"));
    EXPECT_THAT(server.request("GET", "/devices", {}, bearer(bob)).body, Not(HasSubstr("pc-1")));

    for (std::string bad : {"{broken", R"({"type":"offer"})", R"({"a":{"b":{"c":{"d":{"e":1}}}}})", R"({"type":"answer","sdp":{"type":"answer","sdp":"x"}})"}) {
        phone->sendText(bad);
        EXPECT_THAT(phone->read().value_or(""), HasSubstr(R"("type":"error")")) << bad;
    }
    phone->sendText(R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 test"},"secret":"dropped"})");
    EXPECT_EQ(device->read().value_or(""), R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 test"}})");
    device->sendText(R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0 back"}})");
    EXPECT_EQ(phone->read().value_or(""), R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0 back"}})");

    phone->sendText(R"({"type":"offer","sdp":{"type":"offer","sdp":")" + std::string(70 * 1024, 'x') + "\"}}");
    EXPECT_TRUE(phone->closedByPeer());  // larger than any message may be

    // A second connection of the device replaces the first.
    auto again = server.socket(deviceTarget("pc-1", ada, newCode));
    ASSERT_EQ(again->handshakeStatus(), 101);
    EXPECT_EQ(field(again->read().value_or(""), "pairing_code"), newCode);
    EXPECT_TRUE(device->closedByPeer());

    for (const auto& secret : {ada, bob, code, newCode}) EXPECT_THAT(server.log(), Not(HasSubstr(secret)));
}

TEST(ServerSignaling, AnIdleDeviceThatAnswersPingsStaysOnline) {
    TempDir dir;
    ServerProcess server(dir / "srv");
    auto ada = field(signUp(server, "ada@example.com"), "access_token");
    auto device = server.socket(deviceTarget("pc-idle", ada));
    ASSERT_TRUE(device->read());
    // Well past the longest silence allowed; the client answers the pings as it reads.
    EXPECT_FALSE(device->read(50s));
    EXPECT_THAT(server.request("GET", "/devices", {}, bearer(ada)).body, HasSubstr(R"("online":true)"));
}

TEST(ServerSignaling, ExpiredTokenIsRefused) {
    TempDir dir;
    ServerProcess server(dir / "srv", {"--access_token_ttl", "1"});
    auto token = field(signUp(server, "ada@example.com"), "access_token");
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(server.socket(deviceTarget("pc-1", token))->handshakeStatus(), 401);
    EXPECT_EQ(server.request("GET", "/devices", {}, bearer(token)).status, 401);
}

TEST(ServerStorage, RestartKeepsAccountsDevicesAndRefreshTokens) {
    TempDir dir;
    std::string refresh, access;
    {
        ServerProcess server(dir / "srv");
        auto session = signUp(server, "ada@example.com");
        refresh = field(session, "refresh_token");
        access = field(session, "access_token");
        auto device = server.socket(deviceTarget("pc-kept", access));
        ASSERT_TRUE(device->read());
    }
    ServerProcess server(dir / "srv");
    EXPECT_EQ(server.request("GET", "/devices", {}, bearer(access)).status, 200);
    auto renewed = server.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                  json::serialize(json::object{{"refresh_token", refresh}}));
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    auto devices = server.request("GET", "/devices", {}, bearer(field(renewed.body, "access_token")));
    EXPECT_THAT(devices.body, HasSubstr(R"("device_id":"pc-kept")"));
    EXPECT_THAT(devices.body, HasSubstr(R"("online":false)"));
    EXPECT_EQ(server.request("POST", "/auth/v1/token?grant_type=password", credentials("ada@example.com", "correct horse")).status, 200);
}
