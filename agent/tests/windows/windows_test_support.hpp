#pragma once
// Helpers for the tests that run under Wine: environment overrides, temporary folders, the
// stand-in powershell.exe, and X11 tools run from the Windows side.
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::test {

// Sets environment variables for the test's lifetime (an empty value removes one) and restores them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder under the Windows temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const;  // UTF-8, backslashes

private:
    std::filesystem::path path_;
};

// The folder of the running test executable.
std::filesystem::path executableDirectory();

// powershell.exe on PATH is our stand-in: it records each run and answers `output` with `exitCode`.
class StandinPowerShell {
public:
    struct Call {
        std::vector<std::string> args;
        std::string input;
        std::map<std::string, std::string> environment;  // its QUORBIT_ values
        // The script after the UTF-8 preamble every script starts with, when the run had the
        // expected first three arguments.
        std::string script() const;
    };

    explicit StandinPowerShell(const std::string& output = "", int exitCode = 0);
    std::vector<Call> calls() const;
    // The one call the operation made; fails the test when there were more or fewer.
    Call onlyCall() const;
    static std::string programPath();

private:
    TempDir records_;
    ScopedEnvironment environment_;
};

// The error's text, or a note that there was none (reading the error of a success is undefined).
template <class R>
std::string errorText(const R& result) {
    return result ? std::string("(no error)") : result.error().message;
}

// Running under Wine (its ntdll names its version), not on Windows itself. Tests whose checks need
// the Linux host's tools, or that hold only for Wine's answers, run only there.
bool underWine();

// Runs a program of the Linux host (xdotool, xsetroot) through Wine; its standard output.
std::string runHostTool(const std::string& unixPath, const std::vector<std::string>& args);

}  // namespace quorbit::test
