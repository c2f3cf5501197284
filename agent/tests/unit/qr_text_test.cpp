#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/utf8.hpp"
#include "presentation/banner.hpp"
#include "presentation/qr_text.hpp"

using namespace quorbit;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t codePoints(const std::string& text) { return decodeUtf8Lossy(text).size(); }

}  // namespace

TEST(PairingURI, NamesTheSignalingServerOnlyWhenSet) {
    EXPECT_EQ(GetPairingURI("0A1B2C", ""), "remotedesktop://0A1B2C");
    EXPECT_EQ(GetPairingURI("0A1B2C", "https://sig.example"), "remotedesktop://0A1B2C@https://sig.example");
}

TEST(QRText, SmallestVersionWithQuietZoneInHalfBlocks) {
    // "remotedesktop://0A1B2C" (22 bytes) fits version 2 at level M: 25 modules + 8 quiet = 33.
    auto text = GenerateQRText("0A1B2C", "");
    auto rows = lines(text);
    ASSERT_GE(rows.size(), 20u);
    EXPECT_EQ(rows[0], "");  // starts with a line feed
    const size_t width = 33;
    const size_t qrLines = (width + 1) / 2;
    for (size_t i = 1; i <= qrLines; ++i) {
        ASSERT_TRUE(rows[i].starts_with("  ")) << i;
        EXPECT_EQ(codePoints(rows[i]), width + 2) << i;
    }
    // The quiet zone is light and drawn: full blocks at the top; with 33 rows the last line pairs
    // a quiet row with the light filler below it.
    std::string fullRow;
    for (size_t i = 0; i < width; ++i) fullRow += "\u2588";
    EXPECT_EQ(rows[1], "  " + fullRow);
    EXPECT_EQ(rows[qrLines], "  " + fullRow);
    EXPECT_NE(rows[3].find(' '), std::string::npos);  // dark modules are blanks
    EXPECT_EQ(rows[qrLines + 1], "");
    EXPECT_EQ(rows[qrLines + 2], "  Pairing Code: 0A1B2C");
    EXPECT_EQ(rows[qrLines + 3], "  Scan QR in mobile app or enter the code manually.");
    EXPECT_TRUE(text.ends_with("manually.\n\n"));
}

TEST(QRText, FallsBackToTheBoxWhenTheURLIsTooLong) {
    std::string hugeURL(3000, 'x');
    auto text = GenerateQRText("ABCDEF", hugeURL);
    EXPECT_EQ(text, fallbackText("ABCDEF"));
    auto rows = lines(text);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[3], "│   Pairing Code: ABCDEF          │");
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(codePoints(rows[i]), 35u) << i;
}

TEST(Banner, LinesTheCompanionReads) {
    auto lan = startupBannerText("0A1B2C", "192.0.2.7", "", "linux");
    EXPECT_TRUE(lan.starts_with("=== Quorbit Agent ("));
    EXPECT_NE(lan.find("\nPlatform:  linux\nLAN Mode:  ws://192.0.2.7:6969\n"
                       "Signaling: Not configured (LAN mode only)\n\n>>> PAIRING CODE: 0A1B2C <<<\n"
                       ">>> LOCAL IP:     192.0.2.7 <<<\n\n\n"),
              std::string::npos);
    // The browser remote's QR follows the app's, then its link as text.
    auto app = lan.find("manually.\n\n");
    auto browser = lan.find("\n  Open in a browser: http://192.0.2.7:6969/app/#0A1B2C\n\nWaiting for connections...\n");
    ASSERT_NE(app, std::string::npos);
    ASSERT_NE(browser, std::string::npos);
    EXPECT_NE(lan.find("\u2580", app), std::string::npos);  // a second symbol between the two
    EXPECT_TRUE(lan.ends_with("Waiting for connections...\n"));

    auto remote = startupBannerText("0A1B2C", "0.0.0.0", "https://sig.example", "windows");
    EXPECT_NE(remote.find("Platform:  windows\n"), std::string::npos);
    EXPECT_NE(remote.find("Signaling: https://sig.example\nWebRTC:    Ready for P2P connections\n\n"),
              std::string::npos);
}
