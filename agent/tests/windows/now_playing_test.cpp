// The media state comes from the helper's file in the temporary directory, passed on as it is.
#include <fstream>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/now_playing.hpp"
#include "platform/platform.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

TEST(WindowsNowPlaying, StateFileIsPassedOnOrDefaultsStandIn) {
    TempDir temp;
    ScopedEnvironment temporary({{"TMP", temp.str()}, {"TEMP", temp.str()}});
    EXPECT_EQ(nowPlayingFilePath(), temp.str() + "\\quorbit-nowplaying.json");

    const std::string defaults = R"({"app":"","artist":"","state":"stopped","title":""})";
    EXPECT_EQ(encodeJson(makeNowPlaying()->GetNowPlaying()), defaults);  // no file yet
    for (auto [content, expected] : std::vector<std::pair<std::string, std::string>>{
             {R"({"state":"playing","app":"Music","title":"T","artist":"A","position":12.5})",
              R"({"app":"Music","artist":"A","position":12.5,"state":"playing","title":"T"})"},
             {R"({"title":"only"})", R"({"title":"only"})"},
             {"null", defaults},
             {"[1,2]", defaults},
             {R"({"state":"play)", defaults}}) {
        std::ofstream(temp.path() / "quorbit-nowplaying.json", std::ios::binary) << content;
        auto state = makeNowPlaying()->GetNowPlaying();
        EXPECT_EQ(encodeJson(state), expected) << content;
        state["type"] = "media_state";  // the caller owns the map
        EXPECT_EQ(encodeJson(makeNowPlaying()->GetNowPlaying()), expected);
    }
}
