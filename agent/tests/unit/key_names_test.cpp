#include <gtest/gtest.h>

#include "platform/key_names.hpp"

using namespace quorbit;

TEST(KeyNames, NamesAreExactAndCaseSensitive) {
    struct Case {
        const char* name;
        std::optional<NamedKey> expected;
    };
    const Case cases[] = {
        {"delete", NamedKey::Backspace}, {"forwarddelete", NamedKey::Delete}, {"enter", NamedKey::Enter},
        {"esc", NamedKey::Escape},       {"playpause", NamedKey::PlayPause},  {"a", NamedKey::A},
        {"z", NamedKey::Z},              {"f", letterKey('f')},               {"Enter", std::nullopt},
        {"A", std::nullopt},             {"\xC3\xA9", std::nullopt},          {"F5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keyForName(c.name), c.expected) << c.name;
}

TEST(KeyNames, MediaActions) {
    using Keys = std::vector<NamedKey>;
    struct Case {
        const char* action;
        Keys expected;
    };
    const Case cases[] = {
        {"pp", {NamedKey::PlayPause}},
        {"p-p", {NamedKey::PlayPause}},
        {"next", {NamedKey::NextTrack}},
        {"next_episode", {NamedKey::NextTrack}},
        {"prev", {NamedKey::PrevTrack}},
        {"skip", {letterKey('s')}},
        {"full", {letterKey('f')}},
        {"left", {NamedKey::Left, NamedKey::Left}},
        {"right", {NamedKey::Right, NamedKey::Right}},
        {"seek:30", {}},
        {"PP", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(keysForMediaAction(c.action), c.expected) << c.action;
}
