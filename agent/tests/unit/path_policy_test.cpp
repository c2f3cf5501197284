#include <gtest/gtest.h>

#include "platform/path_policy.hpp"

using namespace quorbit;

namespace {

std::string verdict(const Status& status) { return status ? "allowed" : status.error().message; }

constexpr const char* kTraversal = "path traversal not allowed";
constexpr const char* kRestricted = "access restricted to home directory";

}  // namespace

TEST(PathPolicy, ExpandsTheTilde) {
    struct Case {
        const char* path;
        PathStyle style;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"", kPosixPaths, "/home/bob", "/home/bob"},
        {"~", kPosixPaths, "/home/bob", "/home/bob"},
        {"~/Documents//a/./b.txt", kPosixPaths, "/home/bob", "/home/bob/Documents/a/b.txt"},
        {"~/../alice", kPosixPaths, "/home/bob", "/home/alice"},
        {"~\\x", kPosixPaths, "/home/bob", "~\\x"},  // a backslash is part of a name here
        {"~bob/x", kPosixPaths, "/home/bob", "~bob/x"},
        {"/etc/~/x", kPosixPaths, "/home/bob", "/etc/~/x"},
        {"~", kPosixPaths, "", ""},
        {"~/Documents/report.txt", kWindowsPaths, "C:\\Users\\Bob", "C:\\Users\\Bob\\Documents\\report.txt"},
        {"~\\Documents\\report.txt", kWindowsPaths, "C:\\Users\\Bob", "C:\\Users\\Bob\\Documents\\report.txt"},
        {"~/../Alice", kWindowsPaths, "C:\\Users\\Bob", "C:\\Users\\Alice"},
    };
    for (const auto& c : cases) EXPECT_EQ(expandPath(c.path, c.home, c.style), c.expected) << c.path;
}

TEST(PathPolicy, AllowsOnlyTheHomeDirectory) {
    struct Case {
        std::string path;
        PathStyle style;
        std::optional<std::string> home;
        const char* workingDirectory;
        const char* expected;  // the part below home, or the refusal
    };
    const std::optional<std::string> bob = "/home/bob", winBob = "C:\\Users\\Bob";
    const Case cases[] = {
        {"/home/bob", kPosixPaths, bob, "/", ""},
        {"/home/bob/Music/a.mp3", kPosixPaths, bob, "/", "Music/a.mp3"},
        {"/home/bob/", kPosixPaths, std::string("/home/bob/"), "/", ""},
        {"/home/Bob/Music", kPosixPaths, bob, "/", kRestricted},  // case counts on Linux
        {"/home/bob2/x", kPosixPaths, bob, "/", kRestricted},
        {"/etc/passwd", kPosixPaths, bob, "/", kRestricted},
        {"/home/bob/../alice", kPosixPaths, bob, "/", kTraversal},
        {"/home/bob/x/..", kPosixPaths, bob, "/", kTraversal},
        {"../bob/x", kPosixPaths, bob, "/home/bob", kTraversal},
        {std::string("/home/bob/a") + '\0' + "/etc/passwd", kPosixPaths, bob, "/", kTraversal},
        {"/home/bob/notes..txt", kPosixPaths, bob, "/", "notes..txt"},  // two dots inside a name are a name
        {"/home/bob/../", kPosixPaths, bob, "/", kTraversal},
        {"/home/bob/.../x", kPosixPaths, bob, "/", ".../x"},
        {"/home/bob/x", kPosixPaths, std::nullopt, "/", kRestricted},
        {"/home/bob/x", kPosixPaths, std::string(), "/", kRestricted},
        {"Documents", kPosixPaths, bob, "/home/bob", "Documents"},
        {"Documents", kPosixPaths, bob, "/srv", kRestricted},
        {"/home/bob/./x//y", kPosixPaths, bob, "/", "x/y"},
        {"/home/bob/a\\..\\b", kPosixPaths, bob, "/", "a\\..\\b"},  // a backslash is part of a name here
        {"C:\\Users\\bob\\Music", kWindowsPaths, winBob, "C:\\", "Music"},  // case does not count on Windows
        {"c:/users/BOB", kWindowsPaths, winBob, "C:\\", ""},
        {"C:\\Users\\Bob2\\x", kWindowsPaths, winBob, "C:\\", kRestricted},
        {"C:\\Windows", kWindowsPaths, winBob, "C:\\", kRestricted},
        {"C:\\Users\\Bob\\..\\Alice", kWindowsPaths, winBob, "C:\\", kTraversal},
        {"C:\\Users\\Bob/x/../../Alice", kWindowsPaths, winBob, "C:\\", kTraversal},
        {"C:\\Users\\Bob\\a..b\\c", kWindowsPaths, winBob, "C:\\", "a..b\\c"},
        {"Documents", kWindowsPaths, winBob, "C:\\Users\\Bob", "Documents"},
    };
    for (const auto& c : cases) {
        auto below = pathBelowHome(c.path, c.home, c.workingDirectory, c.style);
        EXPECT_EQ(below ? *below : below.error().message, c.expected) << c.path;
    }
}

TEST(PathPolicy, ReadSizeLimitIsFiftyMebibytes) {
    EXPECT_TRUE(checkReadSize(52428800));
    EXPECT_EQ(verdict(checkReadSize(52428801)), "file too large (50 MB, max 50 MB)");
    EXPECT_EQ(verdict(checkReadSize(3ULL << 30)), "file too large (3072 MB, max 50 MB)");
}
