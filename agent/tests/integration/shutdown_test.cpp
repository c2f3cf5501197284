// The real agent asked to stop by SIGTERM or SIGINT while a phone is paired, a shell runs jobs and
// a one-shot command line runs: it ends every process the shell and the command line started,
// stops the now-playing helper, frees the port, closes the phones' connections and exits with
// status 0.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;
namespace fs = std::filesystem;

namespace {

struct ProcessFacts {
    pid_t pid = 0;
    char state = '?';
    pid_t group = 0;
    pid_t session = 0;
};

// Processes that still live (zombies only wait for their parent and count as gone).
std::vector<ProcessFacts> liveProcesses() {
    std::vector<ProcessFacts> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto end = stat.rfind(") ");
        if (end == std::string::npos) continue;
        ProcessFacts facts;
        facts.pid = std::stoi(name);
        pid_t parent = 0;
        std::istringstream fields(stat.substr(end + 2));
        fields >> facts.state >> parent >> facts.group >> facts.session;
        if (fields && facts.state != 'Z') found.push_back(facts);
    }
    return found;
}

std::vector<ProcessFacts> sessionMembers(pid_t session) {
    std::vector<ProcessFacts> members;
    for (const auto& process : liveProcesses())
        if (process.session == session) members.push_back(process);
    return members;
}

bool alive(pid_t pid) {
    for (const auto& process : liveProcesses())
        if (process.pid == pid) return true;
    return false;
}

bool portFree() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(boost::asio::ip::tcp::v6(), ec);
    // As the agent binds: the closed connections' TIME_WAIT does not hold the port.
    if (!ec) acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({boost::asio::ip::tcp::v6(), 6969}, ec);
    if (!ec) acceptor.listen(1, ec);
    return !ec;
}

// Live processes whose command line is exactly `words`.
std::vector<pid_t> running(const std::vector<std::string>& words) {
    std::string wanted;
    for (const auto& word : words) wanted += word + '\0';
    std::vector<pid_t> found;
    for (const auto& process : liveProcesses()) {
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line == wanted) found.push_back(process.pid);
    }
    return found;
}

std::optional<pid_t> numberAfter(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return std::nullopt;
    return static_cast<pid_t>(std::stol(match[1]));
}

}  // namespace

TEST(AgentShutdown, SignalEndsShellJobsHelperAndConnectionsThenExitsZero) {
    fs::path home = fs::temp_directory_path() / ("quorbit-shutdown-" + std::to_string(::getpid()));
    fs::create_directories(home);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        AgentProcess agent({{"HOME", home.string()}, {"SHELL", "/bin/bash"}});
        auto code = agent.waitUntilListening();
        WsClient phone;
        ASSERT_EQ(phone.pair(code), R"({"success":true,"type":"auth_result"})");
        auto helperLine = agent.waitForLine("[MEDIA] Now Playing helper started via nowplaying-helper (PID ");
        ASSERT_TRUE(helperLine);
        auto helper = numberAfter(*helperLine, R"(\(PID (\d+)\))");
        ASSERT_TRUE(helper);

        // A background job and a foreground one: with job control each is a process group of its
        // own in the shell's session, and the background one would outlive a killed shell.
        phone.sendText(R"({"type":"pty_create","session_id":"s","cols":80,"rows":24})");
        phone.sendText(R"({"type":"pty_input","session_id":"s","data":"sleep 1000 & printf 'shell=%d=\\n' $$; sleep 1001\n"})");
        std::string output;
        std::optional<pid_t> shell;
        for (auto deadline = std::chrono::steady_clock::now() + 15s; !shell && std::chrono::steady_clock::now() < deadline;) {
            auto reply = phone.read(1s);
            if (reply) output += *reply;
            shell = numberAfter(output, R"(shell=(\d+)=)");
        }
        ASSERT_TRUE(shell) << output;
        std::vector<ProcessFacts> members;
        for (int i = 0; i < 100 && (members = sessionMembers(*shell)).size() < 3; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(members.size(), 3u) << "the shell and its two jobs";
        std::set<pid_t> groups;
        for (const auto& member : members) groups.insert(member.group);
        EXPECT_EQ(groups.size(), 3u) << "each job in a group of its own";

        // A one-shot command line of another phone, still running within its 60 s.
        WsClient other;
        ASSERT_EQ(other.pair(code), R"({"success":true,"type":"auth_result"})");
        other.sendText(R"({"type":"terminal","command":"sleep 1002 & sleep 1003"})");
        for (int i = 0; i < 100 && running({"sleep", "1003"}).empty(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(running({"sleep", "1002"}).size(), 1u);

        auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(agent.pid(), signal), 0);
        auto status = agent.waitForExit(5s);
        auto took = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(status) << agent.stderrText();
        EXPECT_EQ(*status, 0) << agent.stderrText();
        EXPECT_LT(took, 5s);
        std::cout << "stopped after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

        // SIGKILL was sent before the agent ended; the kernel may take a moment to finish them.
        for (int i = 0; i < 40 && !sessionMembers(*shell).empty(); ++i) std::this_thread::sleep_for(25ms);
        EXPECT_TRUE(sessionMembers(*shell).empty());
        for (int i = 0; i < 40 && !running({"sleep", "1002"}).empty(); ++i) std::this_thread::sleep_for(25ms);
        for (const char* seconds : {"1002", "1003"}) EXPECT_TRUE(running({"sleep", seconds}).empty()) << seconds;
        EXPECT_FALSE(alive(*helper)) << "the helper was stopped, not left to notice on its own";
        EXPECT_TRUE(portFree());
        // The phone was told its session closed, then the connection ended.
        std::string last;
        while (auto message = phone.read(2s)) last += *message + "\n";
        EXPECT_NE(last.find(R"("type":"pty_closed")"), std::string::npos) << last;
        EXPECT_TRUE(phone.closedByPeer(1s));
        auto log = agent.stderrText();
        EXPECT_NE(log.find(std::string("[SHUTDOWN] Stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[SHUTDOWN] Stopped"), std::string::npos) << log;
    }
    fs::remove_all(home);
}
