// The profile directory is the only place the file operations reach; case does not matter.
#include <fstream>
#include <functional>

#include "platform/windows/win32.hpp"

#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/platform.hpp"
#include "platform/windows/files_windows.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

TEST(WindowsFiles, ExpandAndPolicyWithAWindowsProfilePath) {
    ScopedEnvironment home({{"USERPROFILE", "C:\\Users\\Bob"}});
    EXPECT_EQ(expandPathWindows(""), "C:\\Users\\Bob");
    EXPECT_EQ(expandPathWindows("~"), "C:\\Users\\Bob");
    EXPECT_EQ(expandPathWindows("~/Documents/report.txt"), "C:\\Users\\Bob\\Documents\\report.txt");
    EXPECT_EQ(expandPathWindows("~\\Documents\\report.txt"), "C:\\Users\\Bob\\Documents\\report.txt");
    EXPECT_EQ(expandPathWindows("~/a//./b/../c"), "C:\\Users\\Bob\\a\\c");
    EXPECT_EQ(expandPathWindows("~/../Alice"), "C:\\Users\\Alice");
    EXPECT_EQ(expandPathWindows("~x"), "~x");
    EXPECT_EQ(expandPathWindows("D:\\a~\\b"), "D:\\a~\\b");

    struct Case {
        std::string path;
        std::string error;  // empty: allowed
    };
    for (const auto& c : std::vector<Case>{
             {"C:\\Users\\Bob", ""},
             {"C:\\Users\\bob\\Music", ""},
             {"c:/users/BOB/Music/song.mp3", ""},
             {"C:\\Users\\Bob2\\x", "access restricted to home directory"},
             {"C:\\Windows", "access restricted to home directory"},
             {"C:\\Users\\Bob\\..\\Alice", "path traversal not allowed"},
             {"C:\\Users\\Bob\\notes..txt", ""},  // two dots inside a name are a name
             {"C:\\Users\\Bob\\a/../../Alice", "path traversal not allowed"},
             {expandPathWindows("~/../Alice"), "access restricted to home directory"},
         }) {
        auto result = validatePathWindows(c.path);
        if (c.error.empty()) EXPECT_TRUE(result) << c.path << ": " << result.error().message;
        else EXPECT_EQ(errorText(result), c.error) << c.path;
    }
}

TEST(WindowsFiles, RelativePathsFollowTheWorkingDirectoryAndNoProfileRefusesAll) {
    TempDir home;
    auto previous = std::filesystem::current_path();
    {
        ScopedEnvironment profile({{"USERPROFILE", home.str()}});
        std::filesystem::current_path(home.path());
        EXPECT_TRUE(validatePathWindows("Documents"));
        std::filesystem::current_path(home.path().parent_path());
        EXPECT_EQ(errorText(validatePathWindows("Documents")), "access restricted to home directory");
    }
    std::filesystem::current_path(previous);
    ScopedEnvironment noProfile({{"USERPROFILE", ""}});
    EXPECT_EQ(errorText(validatePathWindows("C:\\anything")), "access restricted to home directory");
}

TEST(WindowsFiles, ListReadWriteDeleteInsideTheProfile) {
    TempDir home;
    ScopedEnvironment profile({{"USERPROFILE", home.str()}});
    auto adapter = makeFiles();

    ASSERT_TRUE(adapter->WriteFile("~/new/sub/file.txt", "hello"));
    ASSERT_TRUE(adapter->WriteFile("~\\b.txt", "bb"));
    ASSERT_TRUE(adapter->WriteFile("~/A.txt", std::string("a\0b", 3)));
    std::filesystem::create_directory(home.path() / ".git");

    auto listed = adapter->ListDirectory("~");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& e : *listed) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "new"}));
    EXPECT_EQ((*listed)[0].size, 3);
    EXPECT_FALSE((*listed)[0].isDir);
    EXPECT_TRUE((*listed)[2].isDir);
    EXPECT_EQ((*listed)[0].modified.size(), std::string("2024-03-05 14:07").size());

    EXPECT_EQ(adapter->ReadFile("~/new/sub/file.txt").value_or("?"), "hello");
    EXPECT_EQ(adapter->ReadFile(home.str() + "\\A.txt").value_or("?"), std::string("a\0b", 3));
    EXPECT_FALSE(adapter->ReadFile("~/missing.txt"));
    EXPECT_FALSE(adapter->ReadFile("~/new"));  // a directory is no file to read

    // "~/new/sub/.." is cleaned while expanding; a ".." written out in full is refused.
    EXPECT_TRUE(adapter->ListDirectory("~/new/sub/.."));
    EXPECT_EQ(errorText(adapter->ListDirectory(home.str() + "\\new\\sub\\..")), "path traversal not allowed");
    ASSERT_TRUE(adapter->WriteFile("~/empty/.keep", ""));
    ASSERT_TRUE(adapter->DeleteFile("~/empty/.keep"));
    auto nothing = adapter->ListDirectory("~/empty");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    EXPECT_FALSE(adapter->DeleteFile("~/new"));  // not empty
    EXPECT_TRUE(adapter->DeleteFile("~/empty"));
    EXPECT_TRUE(adapter->DeleteFile("~/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "b.txt"));
    EXPECT_FALSE(adapter->DeleteFile("~/b.txt"));

    // Refused paths touch nothing.
    EXPECT_EQ(errorText(adapter->WriteFile("C:\\quorbit-outside.txt", "x")), "access restricted to home directory");
    EXPECT_FALSE(std::filesystem::exists("C:\\quorbit-outside.txt"));
}

// A file written in pieces replaces the old one only when committed; nothing else is left behind.
TEST(WindowsFiles, AWriterReplacesTheFileOnlyWhenCommitted) {
    TempDir home;
    ScopedEnvironment profile({{"USERPROFILE", home.str()}});
    auto adapter = makeFiles();
    ASSERT_TRUE(adapter->WriteFile("~/doc.txt", "old"));
    {
        auto dropped = adapter->OpenWriter("~/doc.txt");
        ASSERT_TRUE(dropped) << dropped.error().message;
        ASSERT_TRUE((*dropped)->Append("half"));
        EXPECT_EQ(adapter->ReadFile("~/doc.txt").value_or("?"), "old");
        auto fresh = adapter->OpenWriter("~/fresh.txt");
        ASSERT_TRUE(fresh) << fresh.error().message;
    }
    EXPECT_EQ(adapter->ReadFile("~/doc.txt").value_or("?"), "old") << "a writer dropped uncommitted changes nothing";

    auto writer = adapter->OpenWriter("~/doc.txt");
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE((*writer)->Append("new "));
    ASSERT_TRUE((*writer)->Append("text"));
    ASSERT_TRUE((*writer)->Commit());
    EXPECT_EQ(adapter->ReadFile("~/doc.txt").value_or("?"), "new text");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"doc.txt"});
}

TEST(WindowsFiles, ReadLimitIsFiftyMebibytes) {
    TempDir home;
    ScopedEnvironment profile({{"USERPROFILE", home.str()}});
    for (auto [size, name] : std::vector<std::pair<std::uintmax_t, std::string>>{{52428800, "limit"}, {52428801, "over"}}) {
        std::ofstream(home.path() / name).close();
        std::filesystem::resize_file(home.path() / name, size);
    }
    auto atLimit = makeFiles()->ReadFile("~/limit");
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), 52428800u);
    EXPECT_EQ(errorText(makeFiles()->ReadFile("~/over")), "file too large (50 MB, max 50 MB)");
}

namespace {

using UnixName = char*(CDECL*)(const WCHAR*);

// Wine's own name of a Windows path on the Linux host; null outside Wine.
UnixName wineUnixName() {
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
}

std::string unixPath(UnixName unixName, const std::filesystem::path& path) {
    char* name = unixName(path.c_str());
    std::string text = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a program of the Linux host without pipes (it shares no console with us) and waits until
// `done` holds, for at most 10 s: Wine cannot wait for a host process itself.
bool runOnHost(const std::string& commandLine, const std::function<bool()>& done) {
    auto wide = toWide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring program = L"Z:\\bin\\" + wide->substr(0, wide->find(L' '));
    if (!CreateProcessW(program.c_str(), wide->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 1000; ++waited) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

bool present(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Symbolic links made for one test and removed with it. Under Wine, whose own call creates
// nothing, they are links of the Linux host made through their unix names; Wine follows those
// like Windows links.
class Links {
public:
    ~Links() {
        for (const auto& link : links_) {
            if (auto unixName = wineUnixName())
                runOnHost("rm -f " + unixPath(unixName, link), [&] { return !present(link); });
            else if (!DeleteFileW(link.c_str()))
                RemoveDirectoryW(link.c_str());
        }
    }
    bool make(const std::filesystem::path& target, const std::filesystem::path& link) {
        links_.push_back(link);
        auto unixName = wineUnixName();
        if (!unixName) {
            DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                          (std::filesystem::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
            return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
        }
        // The link's own name does not exist yet: its folder's unix name and the link's name.
        return runOnHost("ln -s " + unixPath(unixName, target) + " " + unixPath(unixName, link.parent_path()) + "/" +
                             link.filename().string(),
                         [&] { return present(link); });
    }

private:
    std::vector<std::filesystem::path> links_;
};

}  // namespace

// Every operation checks where the handle it opened really leads: links that leave the profile
// are refused, links that stay inside it are followed.
TEST(WindowsFiles, LinksOutOfTheProfileAreRefused) {
    TempDir root;
    auto home = root.path() / "home", outside = root.path() / "outside";
    std::filesystem::create_directories(home / "inside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(home / "inside" / "note.txt") << "note";
    Links links;
    if (!links.make(outside, home / "out") || !links.make(home / "inside", home / "docs") ||
        !links.make(outside / "secret.txt", home / "secret-link") ||
        !links.make(home / "inside" / "note.txt", home / "note-link"))
        GTEST_SKIP() << "no symbolic links here";
    ScopedEnvironment profile({{"USERPROFILE", home.string()}});
    auto adapter = makeFiles();

    const std::string restricted = "access restricted to home directory";
    EXPECT_EQ(errorText(adapter->ReadFile("~/out/secret.txt")), restricted);
    EXPECT_EQ(errorText(adapter->ReadFile("~/secret-link")), restricted);
    EXPECT_EQ(errorText(adapter->ListDirectory("~/out")), restricted);
    EXPECT_EQ(errorText(adapter->WriteFile("~/out/new.txt", "x")), restricted);
    EXPECT_EQ(errorText(adapter->WriteFile("~/out/sub/new.txt", "x")), restricted);
    EXPECT_EQ(errorText(adapter->WriteFile("~/secret-link", "x")), restricted);
    EXPECT_EQ(errorText(adapter->DeleteFile("~/out/secret.txt")), restricted);
    EXPECT_EQ(errorText(adapter->DeleteFile("~")), restricted);
    std::ifstream kept(outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1)
        << "nothing made outside";

    EXPECT_EQ(adapter->ReadFile("~/docs/note.txt").value_or("?"), "note");
    auto listed = adapter->ListDirectory("~/docs");
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "note.txt");
    EXPECT_TRUE(adapter->WriteFile("~/docs/sub/new.txt", "new"));
    // A link to a file inside: the file it leads to is replaced, not the link.
    EXPECT_TRUE(adapter->WriteFile("~/note-link", "changed"));
    EXPECT_EQ(adapter->ReadFile("~/inside/note.txt").value_or("?"), "changed");
    EXPECT_EQ(adapter->ReadFile("~/inside/sub/new.txt").value_or("?"), "new");
    EXPECT_TRUE(adapter->DeleteFile("~/docs/sub/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(home / "inside" / "sub" / "new.txt"));
}
