#include "windows_test_support.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "core/win32_text.hpp"
#include "platform/windows/win32.hpp"

namespace quorbit::test {
namespace {

std::optional<std::string> readEnvironment(const std::string& name) {
    auto wide = toWide(name);
    DWORD size = GetEnvironmentVariableW(wide->c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    return environmentValue(name);
}

void writeEnvironment(const std::string& name, const std::optional<std::string>& value) {
    auto wideName = toWide(name);
    if (!value || value->empty()) {
        SetEnvironmentVariableW(wideName->c_str(), nullptr);
        return;
    }
    SetEnvironmentVariableW(wideName->c_str(), toWide(*value)->c_str());
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
        saved_[name] = readEnvironment(name);
        writeEnvironment(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) writeEnvironment(name, value);
}

TempDir::TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("quorbit-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::str() const { return fromWide(path_.native()); }

std::filesystem::path executableDirectory() {
    wchar_t path[MAX_PATH];
    DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, size)).parent_path();
}

std::string StandinPowerShell::programPath() {
    return fromWide((executableDirectory() / "standin" / "powershell.exe").native());
}

StandinPowerShell::StandinPowerShell(const std::string& output, int exitCode)
    : environment_({{"PATH", fromWide((executableDirectory() / "standin").native()) + ";" +
                                 environmentValue("PATH")},
                    {"QUORBIT_STANDIN_RECORD", records_.str()},
                    {"QUORBIT_STANDIN_OUTPUT", output},
                    {"QUORBIT_STANDIN_EXIT", std::to_string(exitCode)}}) {}

std::vector<StandinPowerShell::Call> StandinPowerShell::calls() const {
    std::vector<Call> calls;
    for (int n = 0;; ++n) {
        auto base = records_.path() / ("call-" + std::to_string(n));
        if (!std::filesystem::exists(base.string() + ".args")) break;
        Call call;
        std::string args = readAll(base.string() + ".args");
        for (size_t start = 0; start < args.size();) {
            auto end = args.find('\0', start);
            call.args.push_back(args.substr(start, end - start));
            start = end + 1;
        }
        call.input = readAll(base.string() + ".stdin");
        std::istringstream environment(readAll(base.string() + ".env"));
        for (std::string line; std::getline(environment, line, '\0');) {
            auto eq = line.find('=');
            call.environment[line.substr(0, eq)] = line.substr(eq + 1);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

StandinPowerShell::Call StandinPowerShell::onlyCall() const {
    auto all = calls();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Call{} : all.front();
}

std::string StandinPowerShell::Call::script() const {
    const std::vector<std::string> prefix{"-NoProfile", "-NonInteractive", "-Command"};
    const std::string preamble = "$utf8 = New-Object System.Text.UTF8Encoding $false\n"
                                 "try { [Console]::InputEncoding = $utf8 } catch {}\n"
                                 "try { [Console]::OutputEncoding = $utf8 } catch {}\n";
    EXPECT_EQ(args.size(), 4u);
    EXPECT_TRUE(args.size() >= 3 && std::equal(prefix.begin(), prefix.end(), args.begin()));
    if (args.size() != 4) return {};
    EXPECT_TRUE(args[3].starts_with(preamble)) << args[3];
    return args[3].starts_with(preamble) ? args[3].substr(preamble.size()) : args[3];
}

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string runHostTool(const std::string& unixPath, const std::vector<std::string>& args) {
    auto outcome = runProcess({.program = "Z:" + unixPath, .args = args});
    EXPECT_TRUE(outcome.status) << unixPath << ": " << outcome.status.error().message;
    return outcome.output;
}

}  // namespace quorbit::test
