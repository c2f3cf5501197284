#include <gtest/gtest.h>

#include "lan/request_guard.hpp"

using namespace quorbit;

TEST(RequestGuard, HostMustNameThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20:6969", true},
        {"192.168.1.20", true},
        {"127.0.0.1:6969", true},
        {"[::1]:6969", true},
        {"[fe80::1]", true},
        {"::1", true},  // unbracketed, as some clients write it
        {"localhost:6969", true},
        {"LOCALHOST", true},
        {"localhost.", true},
        {"desk-pc:6969", true},
        {"Desk-PC.local:6969", true},
        {"attacker.example:6969", false},  // DNS rebinding
        {"127.0.0.1.attacker.example", false},
        {"localhost.attacker.example", false},
        {"desk-pc.attacker.example", false},
        {"desk-pc.localhost", false},
        {"", false},
        {":6969", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:69a9", false},
        {"127.0.0.1:99999", false},
        {"[::1", false},
        {"[localhost]:6969", false},
        {"[::1]x", false},
    };
    for (const auto& [host, accepted] : cases) EXPECT_EQ(isOwnHost(host, "desk-pc"), accepted) << host;
    EXPECT_FALSE(isOwnHost(".local", ""));  // no machine name known: only addresses and localhost
    EXPECT_TRUE(isOwnHost("localhost", ""));
}

TEST(RequestGuard, OriginMustBeTheAgentsOwnPage) {
    struct Case {
        const char* origin;
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"http://192.168.1.20:6969", "192.168.1.20:6969", true},
        {"http://localhost:6969", "LocalHost:6969", true},
        {"HTTP://[::1]:6969", "[::1]:6969", true},
        {"http://desk-pc", "desk-pc:80", true},  // the default port is the same port
        {"http://attacker.example", "192.168.1.20:6969", false},
        {"http://192.168.1.20:8080", "192.168.1.20:6969", false},
        {"http://192.168.1.20", "192.168.1.20:6969", false},
        {"https://192.168.1.20:6969", "192.168.1.20:6969", false},
        {"http://localhost:6969", "127.0.0.1:6969", false},
        {"null", "127.0.0.1:6969", false},
        {"", "127.0.0.1:6969", false},
        {"http://", "127.0.0.1:6969", false},
        {"http://192.168.1.20:6969/", "192.168.1.20:6969", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOwnOrigin(c.origin, c.host), c.accepted) << c.origin << " " << c.host;
}
