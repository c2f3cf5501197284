// The Linux adapter's file operations on a real temporary home directory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/linux/linux_adapter.hpp"

using namespace quorbit;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void makeSparse(const fs::path& path, std::uintmax_t size) {
    std::ofstream{path};
    fs::resize_file(path, size);
}

std::string errorOf(const Status& status) { return status ? "ok" : status.error().message; }

class LinuxFileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / fs::path("quorbit-files-" + std::to_string(::getpid()));
        fs::create_directories(home_);
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        fs::remove_all(home_);
    }

    std::vector<std::string> namesInHome() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    LinuxAdapter adapter_;
    fs::path home_;
    std::optional<std::string> oldHome_;
};

}  // namespace

TEST_F(LinuxFileAccess, ReadStopsAtFiftyMebibytes) {
    makeSparse(home_ / "limit.bin", 52428800);
    makeSparse(home_ / "over.bin", 52428801);
    auto limit = adapter_.ReadFile("~/limit.bin");
    ASSERT_TRUE(limit) << limit.error().message;
    EXPECT_EQ(limit->size(), 52428800u);
    auto over = adapter_.ReadFile("~/over.bin");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "file too large (50 MB, max 50 MB)");

    fs::create_directories(home_ / "folder");
    EXPECT_EQ(adapter_.ReadFile("~/folder").error().message, "read " + (home_ / "folder").string() + ": is a directory");
    EXPECT_EQ(adapter_.ReadFile("~/../passwd").error().message, "access restricted to home directory");
}

TEST_F(LinuxFileAccess, WriteCreatesParentsAndReplacesWhole) {
    ASSERT_TRUE(adapter_.WriteFile("~/new/sub/file.txt", "first"));
    EXPECT_EQ(readText(home_ / "new/sub/file.txt"), "first");

    fs::permissions(home_ / "new/sub/file.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(adapter_.WriteFile(home_ / "new/sub/file.txt", std::string("second\0bytes", 12)));
    EXPECT_EQ(readText(home_ / "new/sub/file.txt"), std::string("second\0bytes", 12));
    EXPECT_EQ(fs::status(home_ / "new/sub/file.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the replaced file keeps its permissions";
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "new/sub"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(LinuxFileAccess, FailedWriteKeepsTheOldFile) {
    std::ofstream(home_ / "keep.txt") << "old content";
    // A file-size limit makes the write fail half way, as a full disk would.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto written = adapter_.WriteFile("~/keep.txt", std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(errorOf(written), "write " + (home_ / "keep.txt").string() + ": file too large");
    EXPECT_EQ(readText(home_ / "keep.txt"), "old content");
    EXPECT_EQ(namesInHome(), std::vector<std::string>{"keep.txt"});

    fs::create_directories(home_ / "taken/inside");
    EXPECT_NE(errorOf(adapter_.WriteFile("~/taken", "x")), "ok") << "a directory is not replaced by a file";
    EXPECT_TRUE(fs::is_directory(home_ / "taken/inside"));
    EXPECT_EQ(namesInHome(), (std::vector<std::string>{"keep.txt", "taken"}));
}

TEST_F(LinuxFileAccess, PolicyRefusalsTouchNothing) {
    EXPECT_EQ(errorOf(adapter_.WriteFile("~/a..b/x.txt", "x")), "path traversal not allowed");
    EXPECT_EQ(errorOf(adapter_.WriteFile(home_.string() + "-other/x.txt", "x")), "access restricted to home directory");
    EXPECT_FALSE(fs::exists(home_.string() + "-other"));
    EXPECT_EQ(errorOf(adapter_.DeleteFile("/")), "access restricted to home directory");
    EXPECT_TRUE(namesInHome().empty());
}
