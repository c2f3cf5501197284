// Terminal output handling: the UTF-8 carry, cleaning for a phone, prompt detection, scrollback.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "terminal/claude_output.hpp"
#include "terminal/pty_manager.hpp"
#include "terminal/utf8_carry.hpp"

using namespace quorbit;

namespace {

const std::string kEuro = "\xE2\x82\xAC";  // U+20AC, three bytes
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Carry, CharactersArriveWholeAcrossReads) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> sent;  // one entry per read; "" = no message
    };
    const Case cases[] = {
        {"split one byte + two", {"a" + kEuro.substr(0, 1), kEuro.substr(1) + "b"}, {"a", kEuro + "b"}},
        {"split two + one", {kEuro.substr(0, 2), kEuro.substr(2)}, {"", kEuro}},
        {"only a lead byte", {kEuro.substr(0, 1), kEuro.substr(1, 1), kEuro.substr(2)}, {"", "", kEuro}},
        {"four bytes one at a time", {"\xF0", "\x9F", "\x98", "\x80!"}, {"", "", "", "\xF0\x9F\x98\x80!"}},
        // Bytes that can never start or finish a character go on as U+FFFD, with what follows.
        {"stray continuation", {"x\x80y"}, {"x" + kReplacement + "y"}},
        {"invalid lead at the end", {"ok\xFF"}, {"ok" + kReplacement}},
        {"valid runs around invalid bytes", {"\xC3\xA9" "a\xFF\xFE\xC3\xBC" + kEuro + "\x80"},
         {"\xC3\xA9" "a" + kReplacement + kReplacement + "\xC3\xBC" + kEuro + kReplacement}},
        {"lead cut off by ASCII", {"\xE2\x82", "z"}, {"", kReplacement + kReplacement + "z"}},
        {"surrogate lead is never pending", {"\xED\xA0"}, {kReplacement + kReplacement}},
        {"overlong lead is never pending", {"\xE0\x80"}, {kReplacement + kReplacement}},
    };
    for (const auto& c : cases) {
        Utf8Carry carry;
        for (size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(carry.take(c.reads[i]), c.sent[i]) << c.name << " read " << i;
        EXPECT_LE(carry.pending().size(), 3u) << c.name;
    }
}

TEST(Utf8Carry, StaysBoundedUnderGarbage) {
    Utf8Carry carry;
    std::string garbage(10000, '\xFF');
    auto sent = carry.take(garbage);
    EXPECT_EQ(sent.size(), 10000 * kReplacement.size());
    EXPECT_TRUE(carry.pending().empty());
    EXPECT_EQ(carry.take("after"), "after");
}

TEST(CleanForMobile, SgrFilterDropsLineAttributesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[4mx", "x"},
        {"\x1b[1;4;31mx", "\x1b[1;31mx"},
        {"\x1b[4:3mcurly\x1b[24m", "curly"},
        {"\x1b[m\x1b[0m", "\x1b[m\x1b[0m"},
        {"\x1b[38;5;4m", "\x1b[38;5m"},  // each parameter is judged alone
        {"\x1b[9;21;29;53;55;58:2::1:2:3;59m", ""},
        {"\x1b[;4;m", "\x1b[;m"},  // empty parameters count and are kept
        {"\x1b[40;41m\x1b[49m", "\x1b[40;41m\x1b[49m"},
        {"\x1b[4;1H\x1b[2J", "\x1b[4;1H\x1b[2J"},  // not colour sequences
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanForMobile(in), out) << in;
}

TEST(CleanForMobile, ReplacesDrawingAndInvisibleCharactersBySpaces) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u2500\u257F\u2580\u259F", "    "},
        {"\u2800\u28FF", "  "},
        {"a\u200Bb\u200Fc\u2000d", "a b c d"},
        {"\u2713\uFE0F", "\u2713 "},
        {"\u24FF\u2600\u27FF\u2900\uFDFF\uFE10\u2010", "\u24FF\u2600\u27FF\u2900\uFDFF\uFE10\u2010"},
        {"h\u00e9 \U0001F600", "h\u00e9 \U0001F600"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanForMobile(in), out) << in;
}

TEST(MobileCleaner, ColourSequencesCutByAReadAreCleanedWhole) {
    const std::string longParameters(kMaxColourParameters + 1, '1');
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> sent;
        std::string pending;
    };
    const Case cases[] = {
        {"cut before the final byte", {"a\x1b[4", "mx"}, {"a", "x"}, ""},
        {"cut after the escape", {"\x1b", "[4;31mx"}, {"", "\x1b[31mx"}, ""},
        {"not a colour sequence after all", {"\x1b[12", "x"}, {"", "\x1b[12x"}, ""},
        {"drawing before the cut", {"\u2500\x1b[", "4mz"}, {" ", "z"}, ""},
        {"still waiting", {"ok\x1b[1;4"}, {"ok"}, "\x1b[1;4"},
        {"too long to be one", {"\x1b[" + longParameters, "4m"}, {"\x1b[" + longParameters, "4m"}, ""},
    };
    for (const auto& c : cases) {
        MobileCleaner cleaner;
        for (size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(cleaner.take(c.reads[i]), c.sent[i]) << c.name << " read " << i;
        EXPECT_EQ(cleaner.pending(), c.pending) << c.name;
    }
}

TEST(DetectClaudePrompt, FindsTheOldestPromptAmongTheLastFiveLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"Do it? [Y/n]", "Do it? [Y/n]"},
        {"\r\n  \x1b[1mProceed\x1b[0m? \x1b]0;title\x07[y/N]  \r\n", "Proceed? [y/N]"},
        {"ok (y/n)\nok (Y/n)", "ok (y/n)"},
        {"older [Y/n]\nnewer [y/N]", "older [Y/n]"},
        {"\u2003Allow   Deny\u00a0", "Allow   Deny"},
        {"Allow only", ""},
        {"allow or deny", ""},
        {"[y/n] (YES/no)", ""},
        {"prompt [Y/n]\n\n\n\n\n", ""},
        {"prompt [Y/n]\n\n\n\n", "prompt [Y/n]"},
        {"\x1b[31mred [Y/n]\x1b[K", "red [Y/n]"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(detectClaudePrompt(in), out) << in;
}

TEST(PromptWindow, ReportsOncePerAppearanceAndStaysBounded) {
    PromptWindow window;
    EXPECT_EQ(window.add("Continue? [Y"), "");
    EXPECT_EQ(window.add("/n] "), "Continue? [Y/n]");
    EXPECT_EQ(window.text(), "");
    EXPECT_EQ(window.add("more output\n"), "");  // the answered prompt is not seen again
    EXPECT_EQ(window.add("Continue? [Y/n]"), "Continue? [Y/n]");

    // Past 2000 bytes only the last 500 stay; a line that lost its head is reported as it remains.
    PromptWindow cut;
    std::string line = std::string(1990, 'x') + " [Y/n]";
    EXPECT_EQ(cut.add(std::string(1500, '\n')), "");
    EXPECT_EQ(cut.add(line), std::string(494, 'x') + " [Y/n]");
    PromptWindow bounded;
    for (int i = 0; i < 100; ++i) bounded.add(std::string(100, 'z'));
    EXPECT_LE(bounded.text().size(), PromptWindow::kLimit);
}

TEST(PTYSession, ScrollbackKeepsTheNewest51200Bytes) {
    auto session = PTYSession::Open("id", "Shell 1", false, StartedPty{});
    session->AppendScrollback(std::string(51199, 'a'));
    session->AppendScrollback("b");
    EXPECT_EQ(session->GetScrollback(), std::string(51199, 'a') + "b");
    session->AppendScrollback("\xE2\x82\xAC");
    auto now = session->GetScrollback();
    EXPECT_EQ(now.size(), 51200u);
    EXPECT_EQ(now.substr(0, 3), "aaa");
    EXPECT_EQ(now.substr(now.size() - 4), "b\xE2\x82\xAC");
    session->AppendScrollback(std::string(51199, 'c'));  // the cut falls inside the character
    EXPECT_EQ(session->GetScrollback().substr(0, 1), "\xAC");
    session->AppendScrollback(std::string(60000, 'd'));
    EXPECT_EQ(session->GetScrollback(), std::string(51200, 'd'));
    // Many small reads, past every point where the kept text is cut back.
    std::string all(51200, 'd');
    for (int i = 0; i < 300; ++i) {
        std::string piece(997, char('A' + i % 26));
        session->AppendScrollback(piece);
        all += piece;
        ASSERT_EQ(session->GetScrollback(), all.substr(all.size() - 51200)) << i;
    }
    session->Close();
}

TEST(PTYSession, ClosedSessionRefusesInputAndIgnoresResize) {
    auto session = PTYSession::Open("id", "Shell 1", false, StartedPty{});
    session->Close();
    EXPECT_FALSE(session->IsAlive());
    auto written = session->Write("ls\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "session closed");
    EXPECT_TRUE(session->Resize(80, 24));
    session->Close();
    EXPECT_FALSE(session->IsAlive());
}

#ifndef _WIN32  // the zone is switched through TZ
TEST(SessionMeta, CreatedAtIsRFC3339InTheLocalZone) {
    const char* saved = std::getenv("TZ");
    std::string restore = saved ? saved : "";
    auto at = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(750);
    const std::pair<const char*, const char*> cases[] = {
        {"UTC0", "2023-11-14T22:13:20Z"},
        {"IST-5:30", "2023-11-15T03:43:20+05:30"},
        {"EST5", "2023-11-14T17:13:20-05:00"},
    };
    for (const auto& [zone, text] : cases) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        EXPECT_EQ(formatRFC3339Local(at), text) << zone;
    }
    if (saved) ::setenv("TZ", restore.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    SessionMeta meta{"s", "Claude 1", true, at, true};
    auto json = encodeJson(meta.toJson());
    EXPECT_TRUE(json.starts_with(R"({"session_id":"s","title":"Claude 1","is_claude":true,"created_at":"2023-)")) << json;
    EXPECT_TRUE(json.ends_with(R"(","alive":true})")) << json;
}
#endif

}  // namespace
