#include <gtest/gtest.h>

#include <boost/algorithm/hex.hpp>
#include <fmt/format.h>

#include "lan/sealed_frames.hpp"

using namespace quorbit;

namespace {

std::string hex(std::string_view text) { return boost::algorithm::unhex(std::string(text)); }

std::string testKey() {
    std::string key;
    for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(i));
    return key;
}

// Sealed by the browser page's code (web/tests/crypto.test.mjs holds the same frames).
struct PageFrame {
    Frame kind;
    std::string text;
    std::string sealedHex;
};
const PageFrame kPageFrames[] = {
    {Frame::Text, R"({"type":"os"})", "18c36045d496c3f3294333128d3e02e242aec1b73dcdb1896136a553d17b"},
    {Frame::Binary, std::string("\0\xff", 2), "685c83c15ae67939e42568d163bea945b1527d"},
};

}  // namespace

TEST(SealedFrames, OpensWhatThePageSealsAndSealsTheSame) {
    FrameOpener opener(testKey());
    FrameSealer sealer(testKey());
    for (const auto& frame : kPageFrames) {
        auto opened = opener.open(hex(frame.sealedHex));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->kind, frame.kind);
        EXPECT_EQ(opened->bytes, frame.text);
        EXPECT_EQ(sealer.seal(frame.kind, frame.text), hex(frame.sealedHex));
    }
}

TEST(SealedFrames, AReplayedReorderedCutOrAlteredFrameDoesNotOpenNorAnythingAfterIt) {
    FrameSealer sealer(testKey());
    std::vector<std::string> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(sealer.seal(Frame::Text, fmt::format("message {}", i)));
    std::string altered = frames[1];
    altered[3] ^= 1;
    const struct {
        const char* name;
        std::vector<std::string> sequence;
    } cases[] = {
        {"replayed", {frames[0], frames[0]}},
        {"reordered", {frames[1], frames[0]}},
        {"cut", {frames[0], frames[2]}},
        {"altered", {frames[0], altered}},
        {"shortened", {frames[0], frames[1].substr(0, 10)}},
        {"empty", {frames[0], ""}},
    };
    for (const auto& c : cases) {
        FrameOpener opener(testKey());
        std::optional<OpenedFrame> last;
        for (const auto& frame : c.sequence) last = opener.open(frame);
        EXPECT_FALSE(last) << c.name;
        EXPECT_FALSE(opener.open(frames[2])) << c.name << ": nothing opens after";
    }
    FrameOpener opener(testKey());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(opener.open(frames[i])->bytes, fmt::format("message {}", i));
}
