#pragma once
// A real child process for the tests: started with arguments, its standard output read line by
// line with a time limit, killed and reaped when destroyed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorbit::test {

using namespace std::chrono_literals;

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s);
    // Waits for the child to end; its raw wait status, or nothing when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 5s);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace quorbit::test
