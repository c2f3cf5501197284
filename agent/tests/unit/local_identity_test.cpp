#include <gtest/gtest.h>

#include <set>

#include <boost/asio/ip/address.hpp>

#include "lan/local_identity.hpp"
#include "lan/peer_address.hpp"

using namespace quorbit;

TEST(PairingCode, SixUpperCaseHexCharactersThatVary) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto code = generatePairingCode();
        ASSERT_TRUE(code);
        ASSERT_EQ(code->size(), 6u);
        EXPECT_EQ(code->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *code;
        seen.insert(*code);
    }
    EXPECT_GT(seen.size(), 45u);
}

TEST(PeerAddress, LoopbackAndItsMappedForms) {
    struct Case {
        const char* address;
        bool loopback;
        const char* shown;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1:80"},      {"127.255.3.4", true, "127.255.3.4:80"},
        {"::1", true, "[::1]:80"},                {"::ffff:127.0.0.1", true, "127.0.0.1:80"},
        {"::ffff:127.8.9.1", true, "127.8.9.1:80"}, {"192.168.1.5", false, "192.168.1.5:80"},
        {"::ffff:10.0.0.2", false, "10.0.0.2:80"}, {"fe80::1", false, "[fe80::1]:80"},
        {"128.0.0.1", false, "128.0.0.1:80"},
    };
    for (const auto& c : cases) {
        auto address = boost::asio::ip::make_address(c.address);
        EXPECT_EQ(isLoopback(address), c.loopback) << c.address;
        EXPECT_EQ(formatPeer({address, 80}), c.shown);
    }
}
