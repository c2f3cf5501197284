#include "agent_process.hpp"

#include <csignal>
#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorbit::test {

AgentProcess::AgentProcess(std::map<std::string, std::string> environment, std::vector<std::string> args,
                           std::vector<std::string> launcher, bool onTerminal) {
    if (!environment.contains("QUORBIT_DESKTOP_SHELL")) environment["QUORBIT_DESKTOP_SHELL"] = "test";
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (auto& [key, value] : environment) {
        if (value.empty() && key != "QUORBIT_DESKTOP_SHELL") merged.erase(key);
        else merged[key] = value;
    }
    std::vector<std::string> envText;
    for (auto& [key, value] : merged) envText.push_back(key + "=" + value);

    // out[0] is read, out[1] becomes standard output: a pipe, or both sides of a terminal.
    int out[2], err[2];
    winsize wide{.ws_row = 50, .ws_col = 250, .ws_xpixel = 0, .ws_ypixel = 0};  // log lines stay whole
    if (onTerminal ? ::openpty(&out[0], &out[1], nullptr, nullptr, &wide) != 0 : ::pipe(out) != 0)
        throw std::runtime_error("standard output");
    if (::pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        if (onTerminal) ::dup2(out[1], 0);
        ::dup2(out[1], 1);
        ::dup2(onTerminal ? out[1] : err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        std::vector<char*> argv;
        for (auto& word : launcher) argv.push_back(word.data());
        bool launcherNamesAgent = !launcher.empty() && launcher.back().ends_with(".exe");
        if (!launcherNamesAgent) argv.push_back(const_cast<char*>(QUORBIT_AGENT_BINARY));
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : envText) envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outReader_ = std::thread([this, fd = out[0]] { pump(fd, stdout_); });
    errReader_ = std::thread([this, fd = err[0]] { pump(fd, stderr_); });
}

AgentProcess::~AgentProcess() {
    kill();
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
}

void AgentProcess::pump(int fd, std::string& sink) {
    char buffer[4096];
    while (true) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(mu_);
        sink.append(buffer, static_cast<size_t>(got));
        changed_.notify_all();
    }
    ::close(fd);
}

std::optional<std::string> AgentProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<std::string> found;
    auto search = [&] {
        for (const std::string* sink : {&stdout_, &stderr_}) {
            auto at = sink->find(text);
            if (at == std::string::npos) continue;
            auto begin = sink->rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            auto end = sink->find('\n', at);
            if (end == std::string::npos) continue;  // wait for the whole line
            found = sink->substr(begin, end - begin);
            return true;
        }
        return false;
    };
    changed_.wait_for(lock, timeout, search);
    return found;
}

std::string AgentProcess::waitUntilListening() {
    auto line = waitForLine(">>> PAIRING CODE: ");
    if (!line || !waitForLine("Listening on :6969")) throw std::runtime_error("agent did not start:\n" + stderrText());
    auto start = line->find(": ") + 2;
    return line->substr(start, 6);
}

std::optional<int> AgentProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus_) return exitStatus_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

void AgentProcess::kill() {
    if (pid_ <= 0 || exitStatus_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitStatus_ = 128 + SIGKILL;
}

std::string AgentProcess::stdoutText() {
    std::lock_guard lock(mu_);
    return stdout_;
}

std::string AgentProcess::stderrText() {
    std::lock_guard lock(mu_);
    return stderr_;
}

HttpAnswer httpGet(const std::string& target, const std::string& host, const std::string& method,
                   const std::map<std::string, std::string>& headers) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, host.find(':') == std::string::npos ? host : "[" + host + "]");
    for (const auto& [name, value] : headers) request.set(name, value);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    HttpAnswer answer;
    stream.expires_after(5s);
    stream.async_connect(*resolver.resolve(host, "6969").begin(), [&](beast::error_code ec) {
        if (ec) return;
        http::async_write(stream, request, [&](beast::error_code ec, size_t) {
            if (ec) return;
            http::async_read(stream, buffer, response, [&](beast::error_code ec, size_t) {
                if (ec) return;
                answer.status = static_cast<int>(response.result_int());
                answer.contentType = response[http::field::content_type];
                answer.body = response.body();
                for (const auto& field : response) answer.headers[std::string(field.name_string())] = field.value();
            });
        });
    });
    io.run();
    return answer;
}

}  // namespace quorbit::test
