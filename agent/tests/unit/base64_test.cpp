#include <gtest/gtest.h>

#include "core/base64.hpp"

using namespace quorbit;

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(encodeBase64(bytes), text) << text;
}

TEST(Base64, DecodingRoundTripsEveryByteAndSkipsLineBreaks) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    for (std::size_t length : {0u, 1u, 2u, 3u, 255u, 256u}) {
        auto decoded = decodeBase64(encodeBase64(bytes.substr(0, length)));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, bytes.substr(0, length));
    }
    const std::pair<std::string, std::string> withBreaks[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {"\nZm\n9vYg=\r\n=\n", "foob"}, {"Zm8\n=", "fo"}, {"\r\n", ""}, {"Zm9=", "fo"},
    };
    for (const auto& [text, bytes] : withBreaks) {
        auto decoded = decodeBase64(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, BadTextNamesTheOffsetOfTheFirstBadByte) {
    const std::pair<std::string, int> cases[] = {
        {"Z", 0},          // too short
        {"Zm9vYg", 4},     // padding missing
        {"Zm9v!A==", 4},   // not in the alphabet
        {"Zm9vYmFy-_", 8}, // the URL alphabet is not this one
        {"Z===", 1},       // padding too early
        {"Zg=", 3},        // half the padding
        {"Zg=x", 2},       // padding broken off
        {"Zg==Zg==", 4},   // bytes after the padding
        {"Zg==\n\nx", 6},  // line breaks do not hide them
        {"Zm 9v", 2},      // blanks are not skipped
    };
    for (const auto& [text, offset] : cases) {
        auto decoded = decodeBase64(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message, "illegal base64 data at input byte " + std::to_string(offset)) << text;
    }
}
