#include <gtest/gtest.h>

#include "platform/linux/desktop_entries.hpp"

using namespace quorbit;

TEST(DesktopEntries, ExecLineBecomesArguments) {
    struct Case {
        const char* exec;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"gedit %U", {"gedit"}},
        {"firefox --new-window %u", {"firefox", "--new-window"}},
        {R"("/opt/My App/run" --title "a \"b\"" 100%%)", {"/opt/My App/run", "--title", "a \"b\"", "100%"}},
        {"app --name=%c --from %k", {"app", "--name=Text Editor", "--from", "/apps/editor.desktop"}},
        {R"(sh -c "echo\sdone")", {"sh", "-c", "echo done"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(execArguments({"Text Editor", c.exec, "/apps/editor.desktop"}), c.expected) << c.exec;
}

TEST(DesktopEntries, WildcardsMatchWholeNamesWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"Text Editor", "Text Editor", true}, {"text editor", "Text Editor", true}, {"Text*", "Text Editor", true},
        {"*edit*", "Text Editor", true},      {"T?xt Editor", "Text Editor", true}, {"Text", "Text Editor", false},
        {"?", "", false},                     {"*", "", true},                      {"Tom's App", "Tom's App", true},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;
}
