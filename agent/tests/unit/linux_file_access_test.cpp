// The Linux file operations on a real temporary home directory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.hpp"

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

// Makes openat2 fail with ENOSYS in this process from now on, as on kernels before 5.6.
bool withoutOpenat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    open_how how{};
    return ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == ENOSYS;
}

// Runs `work` in a child process without openat2 and returns what it printed.
std::string inChildWithoutOpenat2(const std::function<std::string()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "<no pipe>";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string out = withoutOpenat2() ? work() : "<openat2 still there>";
        auto written = ::write(pipe[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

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

    std::unique_ptr<Files> adapter_ = makeFiles();
    fs::path home_;
    std::optional<std::string> oldHome_;
};

}  // namespace

TEST_F(LinuxFileAccess, ReadStopsAtFiftyMebibytes) {
    makeSparse(home_ / "limit.bin", 52428800);
    makeSparse(home_ / "over.bin", 52428801);
    auto limit = adapter_->ReadFile("~/limit.bin");
    ASSERT_TRUE(limit) << limit.error().message;
    EXPECT_EQ(limit->size(), 52428800u);
    auto over = adapter_->ReadFile("~/over.bin");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "file too large (50 MB, max 50 MB)");

    fs::create_directories(home_ / "folder");
    EXPECT_EQ(adapter_->ReadFile("~/folder").error().message, "read " + (home_ / "folder").string() + ": is a directory");
    EXPECT_EQ(adapter_->ReadFile("~/../passwd").error().message, "access restricted to home directory");
}

TEST_F(LinuxFileAccess, WriteCreatesParentsAndReplacesWhole) {
    ASSERT_TRUE(adapter_->WriteFile("~/new/sub/file.txt", "first"));
    EXPECT_EQ(readText(home_ / "new/sub/file.txt"), "first");

    fs::permissions(home_ / "new/sub/file.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(adapter_->WriteFile(home_ / "new/sub/file.txt", std::string("second\0bytes", 12)));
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
    auto written = adapter_->WriteFile("~/keep.txt", std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(errorOf(written), "write " + (home_ / "keep.txt").string() + ": file too large");
    EXPECT_EQ(readText(home_ / "keep.txt"), "old content");
    EXPECT_EQ(namesInHome(), std::vector<std::string>{"keep.txt"});

    fs::create_directories(home_ / "taken/inside");
    EXPECT_NE(errorOf(adapter_->WriteFile("~/taken", "x")), "ok") << "a directory is not replaced by a file";
    EXPECT_TRUE(fs::is_directory(home_ / "taken/inside"));
    EXPECT_EQ(namesInHome(), (std::vector<std::string>{"keep.txt", "taken"}));
}

TEST_F(LinuxFileAccess, PolicyRefusalsTouchNothing) {
    EXPECT_EQ(errorOf(adapter_->WriteFile(home_.string() + "/a/../x.txt", "x")), "path traversal not allowed");
    EXPECT_EQ(errorOf(adapter_->WriteFile(home_.string() + std::string("/x.txt\0.jpg", 10), "x")), "path traversal not allowed");
    EXPECT_EQ(errorOf(adapter_->WriteFile(home_.string() + "-other/x.txt", "x")), "access restricted to home directory");
    EXPECT_FALSE(fs::exists(home_.string() + "-other"));
    EXPECT_EQ(errorOf(adapter_->DeleteFile("/")), "access restricted to home directory");
    EXPECT_TRUE(namesInHome().empty());
}

// Links inside home are followed as long as they stay inside; every operation refuses to pass
// one that leads out, whether the kernel checks the lookup or only the real path is checked.
TEST_F(LinuxFileAccess, LinksAreFollowedOnlyInsideHome) {
    fs::path outside = home_.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_directories(home_ / "inside");
    std::ofstream(home_ / "inside/note.txt") << "note";
    fs::create_symlink(outside, home_ / "escape");                          // absolute, out
    fs::create_symlink("../" + outside.filename().string(), home_ / "up");  // relative, out
    fs::create_symlink("/", home_ / "root");
    fs::create_symlink("inside", home_ / "docs");                           // relative, in
    fs::create_symlink(home_ / "inside", home_ / "abs");                    // absolute, in
    fs::create_symlink("inside/note.txt", home_ / "note-link");
    ::mkfifo((home_ / "pipe").c_str(), 0600);

    auto outcomes = [&] {
        auto read = [&](const std::string& path) {
            auto bytes = adapter_->ReadFile(path);
            return bytes ? *bytes : bytes.error().message;
        };
        auto list = [&](const std::string& path) {
            auto entries = adapter_->ListDirectory(path);
            if (!entries) return entries.error().message;
            std::string names;
            for (const auto& entry : *entries) names += entry.name + (entry.isDir ? "/ " : " ");
            return names;
        };
        std::string out;
        for (auto path : {"~/escape/secret.txt", "~/up/secret.txt", "~/root/etc/hostname", "~/docs/note.txt",
                          "~/abs/note.txt", "~/note-link"})
            out += std::string("read ") + path + ": " + read(path) + "\n";
        for (auto path : {"~/escape", "~/root/etc", "~/docs", "~/abs", "~"})
            out += std::string("list ") + path + ": " + list(path) + "\n";
        for (auto path : {"~/escape/new.txt", "~/escape/sub/new.txt", "~/up/secret.txt", "~/docs/new.txt", "~/abs/x/y.txt"})
            out += std::string("write ") + path + ": " + errorOf(adapter_->WriteFile(path, "new")) + "\n";
        for (auto path : {"~/escape/secret.txt", "~/root/etc/hostname", "~/docs/new.txt", "~"})
            out += std::string("delete ") + path + ": " + errorOf(adapter_->DeleteFile(path)) + "\n";
        out += "read ~/pipe: " + read("~/pipe") + "\n";
        return out;
    };
    const std::string restricted = "access restricted to home directory";
    const std::string expected =
        "read ~/escape/secret.txt: " + restricted + "\n"
        "read ~/up/secret.txt: " + restricted + "\n"
        "read ~/root/etc/hostname: " + restricted + "\n"
        "read ~/docs/note.txt: note\n"
        "read ~/abs/note.txt: note\n"
        "read ~/note-link: note\n"
        "list ~/escape: " + restricted + "\n"
        "list ~/root/etc: " + restricted + "\n"
        "list ~/docs: note.txt \n"
        "list ~/abs: note.txt \n"
        "list ~: abs/ docs/ inside/ note-link pipe \n"  // links that lead out are left out
        "write ~/escape/new.txt: " + restricted + "\n"
        "write ~/escape/sub/new.txt: " + restricted + "\n"
        "write ~/up/secret.txt: " + restricted + "\n"
        "write ~/docs/new.txt: ok\n"
        "write ~/abs/x/y.txt: ok\n"
        "delete ~/escape/secret.txt: " + restricted + "\n"
        "delete ~/root/etc/hostname: " + restricted + "\n"
        "delete ~/docs/new.txt: ok\n"
        "delete ~: " + restricted + "\n"
        "read ~/pipe: read " + (home_ / "pipe").string() + ": not a regular file\n";

    EXPECT_EQ(outcomes(), expected);
    fs::remove_all(home_ / "inside/x");
    EXPECT_EQ(inChildWithoutOpenat2(outcomes), expected) << "the fallback for kernels without openat2";

    EXPECT_EQ(readText(outside / "secret.txt"), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing made outside";
    EXPECT_EQ(readText(home_ / "inside/x/y.txt"), "new");
    fs::remove_all(outside);
}
