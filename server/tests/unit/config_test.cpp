#include <gtest/gtest.h>

#include "config.hpp"

using namespace quorbit::server;

namespace {

quorbit::Result<Invocation> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorbit-server");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    return parseInvocation(int(argv.size()), argv.data());
}

}  // namespace

TEST(Config, FileAndFlags) {
    auto config = parseConfigText("# comment\n listen = 127.0.0.1:9000 \nplain_http = yes\ntrusted_proxies = 10.0.0.1, fd00::/8\n"
                                  "access_token_ttl=600\nstun_servers = stun:a:3478,stun:b:3478\n",
                                  Config{});
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->listen, "127.0.0.1:9000");
    EXPECT_TRUE(config->plainHttp);
    EXPECT_EQ(config->trustedProxies, (std::vector<std::string>{"10.0.0.1", "fd00::/8"}));
    EXPECT_EQ(config->accessTokenTtl, std::chrono::seconds(600));
    EXPECT_EQ(config->stunServers.size(), 2u);

    auto flags = parse({"--listen", "127.0.0.1:1", "--work_threads=4"});
    ASSERT_TRUE(flags) << flags.error().message;
    EXPECT_EQ(flags->config.listen, "127.0.0.1:1");
    EXPECT_EQ(flags->config.workThreads, 4u);

    // What --init writes reads back to the same settings.
    auto again = parseConfigText(configFileText(*config), Config{});
    ASSERT_TRUE(again);
    EXPECT_EQ(configFileText(*again), configFileText(*config));
}

TEST(Config, Refusals) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"colour = blue", "line 1: unknown setting colour"},
        {"\nlisten = a\nlisten = b", "line 3: listen given twice"},
        {"argon2_ops = 0", "line 1: argon2_ops: expected a whole number from 1 to 10"},
        {"plain_http = maybe", "line 1: plain_http: expected true or false"},
        {"just words", "line 1: expected key = value"},
    };
    for (const auto& c : cases) {
        auto config = parseConfigText(c.text, Config{});
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error().message, c.error);
    }
    EXPECT_EQ(parse({"--colour", "blue"}).error().message, "unknown option --colour");
    EXPECT_EQ(parse({"--listen"}).error().message, "--listen needs a value");
    EXPECT_EQ(parse({"serve"}).error().message, "unexpected argument serve");
    EXPECT_FALSE(validate(Config{}));  // neither certificate nor plain HTTP
    EXPECT_TRUE(validate(Config{.plainHttp = true}));
}

TEST(Config, HelpNamesEverySetting) {
    auto help = helpText();
    for (auto key : {"--listen", "--tls_cert", "--plain_http", "--trusted_proxies", "--publishable_key", "--turn_secret",
                     "--code_rotation_failures", "--init", "--config"})
        EXPECT_NE(help.find(key), std::string::npos) << key;
}
