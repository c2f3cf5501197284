#include <gtest/gtest.h>

#include "client_address.hpp"

using namespace quorbit::server;
using boost::asio::ip::make_address;

TEST(TrustedProxies, ForwardedForBelievedOnlyFromNamedProxies) {
    auto proxies = TrustedProxies::parse({"127.0.0.1", "10.0.0.0/8", "fd00::/8"});
    ASSERT_TRUE(proxies);
    struct Case {
        std::string peer, forwarded, client;
    } cases[] = {
        {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
        {"::ffff:127.0.0.1", "203.0.113.9", "203.0.113.9"},             // mapped IPv4 is the same proxy
        {"198.51.100.7", "203.0.113.9", "198.51.100.7"},                // not a proxy: the header is a lie
        {"127.0.0.1", "203.0.113.9, 10.1.2.3", "203.0.113.9"},           // two proxies in a row
        {"127.0.0.1", "6.6.6.6, 203.0.113.9", "203.0.113.9"},           // what the client forged stays left
        {"127.0.0.1", "garbage", "127.0.0.1"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"fd00::1", "2001:db8::5", "2001:db8::5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxies->client(make_address(c.peer), c.forwarded).to_string(), c.client) << c.peer << " " << c.forwarded;
    EXPECT_FALSE(TrustedProxies::parse({"10.0.0.0/33"}));
    EXPECT_FALSE(TrustedProxies::parse({"proxy.example"}));
}
