#include <gtest/gtest.h>

#include "platform/now_playing.hpp"

using namespace quorbit;

TEST(NowPlayingFile, ObjectPassesThroughElseDefaults) {
    const std::string defaults = R"({"app":"","artist":"","state":"stopped","title":""})";
    struct Case {
        const char* content;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"state":"playing","app":"vlc","title":"T","artist":"A","position":12.5})",
         R"({"app":"vlc","artist":"A","position":12.5,"state":"playing","title":"T"})"},
        {R"({"title":"only"})", R"({"title":"only"})"},
        {R"({"type":"x","nested":{"b":[1,true,null]}})", R"({"nested":{"b":[1,true,null]},"type":"x"})"},
        {"null", defaults},
        {"[1,2]", defaults},
        {R"({"state":"play)", defaults},
        {"", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeJson(nowPlayingFrom(c.content)), c.expected) << c.content;
}
