// A VP8 frame cut for RTP: every payload fits, the first alone says the frame starts there, and
// the pieces put back together are the frame.
#include <gtest/gtest.h>

#include "remote/vp8_rtp_packetizer.hpp"

using namespace quorbit;

TEST(Vp8RtpPacketizer, CutsFramesIntoDescribedPiecesThatFit) {
    constexpr std::size_t kMax = 100;
    auto config = std::make_shared<rtc::RtpPacketizationConfig>(1234, "test", 96, 90000);
    Vp8RtpPacketizer packetizer(config, kMax);
    for (std::size_t size : {std::size_t{1}, kMax - 1, kMax, 3 * (kMax - 1) + 5}) {
        SCOPED_TRACE(size);
        rtc::binary frame(size);
        for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::byte>(i * 7);
        auto pieces = packetizer.fragment(frame);
        ASSERT_EQ(pieces.size(), (size + kMax - 2) / (kMax - 1));
        rtc::binary joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            ASSERT_LE(pieces[i].size(), kMax);
            ASSERT_GE(pieces[i].size(), 2u);
            EXPECT_EQ(pieces[i][0], i == 0 ? std::byte{0x10} : std::byte{0x00});
            joined.insert(joined.end(), pieces[i].begin() + 1, pieces[i].end());
        }
        EXPECT_EQ(joined, frame);
    }
}
