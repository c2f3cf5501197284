// What the built quorbit-agent.exe carries, read back as Windows reads it: the manifest, the
// version resource and the icon; and the now-playing script beside it.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"
#include "windows_test_support.hpp"

using namespace quorbit;
using namespace quorbit::test;

TEST(WindowsExecutable, CarriesManifestVersionAndIcon) {
    auto exe = executableDirectory() / "quorbit-agent.exe";
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module) << lastErrorText();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(found);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
    for (auto part : {R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
                      R"(>PerMonitorV2, PerMonitor</dpiAwareness>)", R"(>true/pm</dpiAware>)",
                      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    EXPECT_TRUE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON));
    FreeLibrary(module);

    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fmt::format("{}.{}.{}", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                          HIWORD(fixed->dwFileVersionLS)),
              QUORBIT_PROJECT_VERSION);
    for (auto name : {L"ProductVersion", L"FileVersion"}) {
        wchar_t* text = nullptr;
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length));
        EXPECT_EQ(fromWide(text), QUORBIT_PROJECT_VERSION);
    }

    EXPECT_TRUE(std::filesystem::exists(executableDirectory() / "nowplaying_daemon.ps1"));
}
