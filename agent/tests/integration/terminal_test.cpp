// Terminal sessions through the real agent, a real shell and a real WebSocket client.
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent_process.hpp"
#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "ws_client.hpp"

using namespace quorbit;
using namespace quorbit::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAccepted = R"({"success":true,"type":"auth_result"})";

struct Reply {
    std::string raw;
    std::string type;
    std::string sessionID;
    std::string data;
    std::string promptText;
};

Reply parseReply(const std::string& raw) {
    Reply reply{raw, "", "", "", ""};
    auto members = readJsonObject(raw);
    if (!members) return reply;
    for (const auto& member : *members) {
        if (member.key == "type") reply.type = member.text;
        if (member.key == "session_id") reply.sessionID = member.text;
        if (member.key == "data") reply.data = member.text;
        if (member.key == "prompt_text") reply.promptText = member.text;
    }
    return reply;
}

// One paired phone: sends commands and keeps everything it receives.
class Phone {
public:
    explicit Phone(const std::string& code) { EXPECT_EQ(ws_.pair(code), kAccepted); }

    void send(JsonMap command) { ws_.sendText(encodeJson(command)); }
    void create(const std::string& id, int cols = 0, int rows = 0) {
        send({{"type", "pty_create"}, {"session_id", id}, {"cols", cols}, {"rows", rows}});
    }
    void type(const std::string& id, const std::string& text) {
        send({{"type", "pty_input"}, {"session_id", id}, {"data", text}});
    }

    // Reads until a message satisfies `done`; fails the test when none comes.
    std::optional<Reply> until(const std::function<bool(const Reply&)>& done, std::chrono::milliseconds timeout = 15s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto raw = ws_.read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!raw) break;
            received.push_back(parseReply(*raw));
            if (received.back().type == "pty_output") output_[received.back().sessionID] += received.back().data;
            if (done(received.back())) return received.back();
        }
        std::string last;
        for (size_t i = received.size() > 5 ? received.size() - 5 : 0; i < received.size(); ++i) last += received[i].raw + "\n";
        ADD_FAILURE() << "no awaited message; " << received.size() << " received, the last ones:\n" << last;
        return std::nullopt;
    }
    std::optional<Reply> next(const std::string& type) {
        return until([&](const Reply& r) { return r.type == type; });
    }
    // Waits until the session's output so far contains `text`.
    bool waitForOutput(const std::string& id, const std::string& text, std::chrono::milliseconds timeout = 15s) {
        if (output(id).find(text) != std::string::npos) return true;
        return until([&](const Reply&) { return output(id).find(text) != std::string::npos; }, timeout).has_value();
    }
    std::string output(const std::string& id) const {
        auto found = output_.find(id);
        return found == output_.end() ? "" : found->second;
    }
    bool waitForCount(const std::string& type, const std::string& id, int n) {
        if (count(type, id) >= n) return true;
        return until([&](const Reply&) { return count(type, id) >= n; }).has_value();
    }
    int count(const std::string& type, const std::string& id) const {
        int n = 0;
        for (const auto& r : received) n += r.type == type && r.sessionID == id;
        return n;
    }
    std::string listSessions() {
        send({{"type", "list_sessions"}});
        auto reply = next("session_list");
        return reply ? reply->raw : "";
    }
    void disconnect() { ws_.close(); }

    std::vector<Reply> received;

private:
    WsClient ws_;
    std::map<std::string, std::string> output_;
};

// Lines of 64 bytes: a terminal in line mode takes them without cutting any.
std::string pasteOf(size_t size) {
    std::string paste;
    for (int line = 0; paste.size() < size; ++line) {
        std::string number = std::to_string(line);
        paste += std::string(7 - number.size(), '0') + number + " " + std::string(55, static_cast<char>('a' + line % 26)) + "\n";
    }
    return paste;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t openDescriptors(pid_t pid) {
    auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
    return static_cast<size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

size_t childrenOf(pid_t pid) {
    size_t children = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readText(entry.path() / "stat");
        auto end = stat.rfind(") ");
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        children += parent == pid;
    }
    return children;
}

class Terminal : public ::testing::Test {
protected:
    Terminal() : home_(fs::temp_directory_path() / ("quorbit-terminal-" + std::to_string(::getpid()))) {
        fs::create_directories(home_);
    }
    ~Terminal() override { fs::remove_all(home_); }

    std::string start(const std::string& shell = "/bin/bash") {
        std::string path = std::string(QUORBIT_TEST_DATA_DIR) + "/claude-bin:" + std::getenv("PATH");
        agent_.emplace(std::map<std::string, std::string>{{"HOME", home_.string()}, {"SHELL", shell}, {"PATH", path}});
        return agent_->waitUntilListening();
    }

    fs::path home_;
    std::optional<AgentProcess> agent_;
};

TEST_F(Terminal, ShellRunsInHomeAndFollowsResizesUntilClosed) {
    Phone phone(start());
    phone.create("s1", 80, 0);  // a size needs both numbers, so this one stays 50x24
    EXPECT_TRUE(agent_->waitForLine("[PTY] Starting shell: /bin/bash"));
    EXPECT_TRUE(agent_->waitForLine("[PTY] Shell started successfully: /bin/bash"));
    EXPECT_TRUE(agent_->waitForLine("[PTY] pty_create request: sessionID=s1 cols=80 rows=0"));
    EXPECT_TRUE(agent_->waitForLine("[PTY] Session s1 created successfully"));
    EXPECT_TRUE(agent_->waitForLine("[PTY] Streaming started for session s1"));

    // $((...)) shows that the shell ran the line rather than echoing it.
    phone.type("s1", "echo \"run-$((6*7)):$TERM:$PWD\"; stty size\n");
    EXPECT_TRUE(phone.waitForOutput("s1", "run-42:xterm-256color:" + home_.string() + "\r\n24 50\r\n"));

    phone.send({{"type", "pty_resize"}, {"session_id", "s1"}, {"cols", 65536 + 120}, {"rows", 40}});  // low 16 bits
    phone.type("s1", "stty size; echo size-$((1+1))\n");
    EXPECT_TRUE(phone.waitForOutput("s1", "40 120\r\nsize-2"));
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] PTY resized: s1 to 65656x40"));

    // A plain session passes escape sequences and box drawing through untouched.
    phone.type("s1", "printf '\\033[4mU\\033[0m \\342\\224\\200 plain-%s\\n' done\n");
    EXPECT_TRUE(phone.waitForOutput("s1", "\x1b[4mU\x1b[0m \u2500 plain-done"));

    phone.send({{"type", "pty_close"}, {"session_id", "s1"}});
    EXPECT_TRUE(phone.next("pty_closed"));
    EXPECT_TRUE(agent_->waitForLine("PTY session closed: s1"));
    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
    EXPECT_EQ(phone.count("pty_closed", "s1"), 1);

    // Commands for ids that are not there answer nothing; closing one still logs.
    phone.type("s1", "echo nobody\n");
    phone.send({{"type", "pty_resize"}, {"session_id", "s1"}, {"cols", 10}, {"rows", 10}});
    phone.send({{"type", "pty_close"}, {"session_id", "ghost"}});
    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
    EXPECT_TRUE(agent_->waitForLine("PTY session closed: ghost"));
}

TEST_F(Terminal, ClosedShellLeavesNoProcessBehind) {
    Phone phone(start());
    phone.create("s");
    // The typed line is echoed too; the shell's answer is the one with digits.
    auto shellPid = [&] {
        auto text = phone.output("s");
        for (auto at = text.find("pid="); at != std::string::npos; at = text.find("pid=", at + 1)) {
            auto end = text.find('=', at + 4);
            if (end != std::string::npos && end > at + 4 && std::isdigit(static_cast<unsigned char>(text[at + 4])))
                return text.substr(at + 4, end - at - 4);
        }
        return std::string();
    };
    phone.type("s", "printf 'pid=%d=\\n' $$\n");
    ASSERT_TRUE(phone.until([&](const Reply&) { return !shellPid().empty(); }));
    std::string pid = shellPid();
    ASSERT_TRUE(fs::exists("/proc/" + pid));

    phone.send({{"type", "pty_close"}, {"session_id", "s"}});
    EXPECT_TRUE(phone.next("pty_closed"));
    // Killed and reaped: no zombie stays under the agent.
    for (int i = 0; i < 100 && fs::exists("/proc/" + pid); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists("/proc/" + pid));
}

size_t threadsOf(pid_t pid) {
    auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task");
    return static_cast<size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// More shells than the limit, one after the other, each ending by itself: every one is reaped
// and its descriptors and threads freed, and none keeps a place under the limit.
TEST_F(Terminal, ShellThatExitsIsFinished) {
    Phone phone(start());
    phone.listSessions();  // whatever the first command starts is there before counting
    pid_t agent = agent_->pid();
    size_t descriptors = openDescriptors(agent), children = childrenOf(agent), threads = threadsOf(agent);
    for (int i = 0; i <= 32; ++i) {
        std::string id = "gone" + std::to_string(i);
        phone.create(id);
        phone.type(id, "exit\n");
        ASSERT_TRUE(phone.waitForCount("pty_closed", id, 1)) << id;
    }
    EXPECT_EQ(phone.count("error", ""), 0);
    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
    for (int i = 0; i < 200 && (childrenOf(agent) > children || openDescriptors(agent) > descriptors ||
                                threadsOf(agent) > threads);
         ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(childrenOf(agent), children);
    EXPECT_LE(openDescriptors(agent), descriptors);
    EXPECT_LE(threadsOf(agent), threads);

    // A finished session answers as closed, and a new shell still starts.
    phone.send({{"type", "pty_reconnect"}, {"session_id", "gone0"}});
    EXPECT_TRUE(phone.waitForCount("pty_closed", "gone0", 2));
    EXPECT_EQ(phone.count("pty_history", "gone0"), 0);
    phone.create("next");
    phone.type("next", "echo alive-$((2+3))\n");
    EXPECT_TRUE(phone.waitForOutput("next", "alive-5"));
}

TEST_F(Terminal, SessionOutlivesItsConnection) {
    std::string code = start();
    {
        Phone first(code);
        first.create("keep", 80, 24);
        first.type("keep", "echo before-$((2*5))\n");
        ASSERT_TRUE(first.waitForOutput("keep", "before-10"));
        first.disconnect();
    }
    Phone second(code);
    // Output made while nobody listens is kept in the scrollback.
    second.type("keep", "echo between-$((3*5))\n");
    second.send({{"type", "pty_reconnect"}, {"session_id", "keep"}});
    auto history = second.next("pty_history");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->sessionID, "keep");
    EXPECT_NE(history->data.find("before-10"), std::string::npos);
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Reconnected to session keep ("));

    second.type("keep", "echo after-$((4*5))\n");
    EXPECT_TRUE(second.waitForOutput("keep", "after-20"));
    second.send({{"type", "pty_reconnect"}, {"session_id", "keep"}});
    history = second.next("pty_history");
    ASSERT_TRUE(history);
    EXPECT_NE(history->data.find("between-15"), std::string::npos);

    second.send({{"type", "pty_reconnect"}, {"session_id", "missing"}});
    auto closed = second.next("pty_closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->raw, R"({"session_id":"missing","type":"pty_closed"})");
}

TEST_F(Terminal, TitlesCountLiveSessionsOfTheSameKind) {
    Phone phone(start());
    phone.create("");
    phone.create("b");
    phone.send({{"type", "pty_create_claude"}, {"session_id", "c"}});
    auto list = phone.listSessions();
    for (const char* entry : {R"({"session_id":"","title":"Shell 1","is_claude":false,"created_at":")",
                                     R"({"session_id":"b","title":"Shell 2","is_claude":false,"created_at":")",
                                     R"({"session_id":"c","title":"Claude 1","is_claude":true,"created_at":")"})
        EXPECT_NE(list.find(entry), std::string::npos) << list;
    EXPECT_NE(list.find(R"(","alive":true})"), std::string::npos) << list;

    // The empty id is a session like any other.
    phone.type("", "echo empty-$((9*9))\n");
    EXPECT_TRUE(phone.waitForOutput("", "empty-81"));

    phone.send({{"type", "pty_close"}, {"session_id", ""}});
    phone.create("d");
    list = phone.listSessions();
    EXPECT_NE(list.find(R"({"session_id":"d","title":"Shell 2")"), std::string::npos) << list;
    EXPECT_EQ(list.find(R"("session_id":"")"), std::string::npos) << list;
}

TEST_F(Terminal, ReusedIdClosesTheOlderSession) {
    Phone phone(start());
    phone.create("x");
    phone.type("x", "echo old-$((1+6))\n");
    ASSERT_TRUE(phone.waitForOutput("x", "old-7"));
    phone.create("x");
    EXPECT_TRUE(phone.next("pty_closed"));
    phone.type("x", "echo new-$((1+7))\n");
    EXPECT_TRUE(phone.waitForOutput("x", "new-8"));
    auto list = phone.listSessions();
    EXPECT_NE(list.find(R"("title":"Shell 1")"), std::string::npos) << list;
    EXPECT_EQ(list.find(R"("title":"Shell 2")"), std::string::npos) << list;
}

// The shell is a script whose interpreter can be taken away between two creations.
TEST_F(Terminal, FailedStartLeavesTheOlderSessionClosed) {
    auto shell = home_ / "shell";
    auto writeShell = [&](const std::string& script) {
        std::ofstream(shell) << script;
        fs::permissions(shell, fs::perms::owner_all);
    };
    writeShell("#!/bin/sh\nexec /bin/sh -i\n");
    Phone phone(start(shell.string()));
    phone.create("f");
    phone.type("f", "echo alive-$((5+5))\n");
    ASSERT_TRUE(phone.waitForOutput("f", "alive-10"));

    writeShell("#!/nonexistent/interpreter\n");
    phone.create("f");
    auto error = phone.next("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->data, "failed to start pty (shell=" + shell.string() + "): exec " + shell.string() +
                               ": no such file or directory");
    EXPECT_TRUE(agent_->waitForLine("[PTY] CreateSession failed: failed to start pty (shell="));
    EXPECT_TRUE(phone.waitForCount("pty_closed", "f", 1));  // the older session's reader ends

    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
    phone.send({{"type", "pty_reconnect"}, {"session_id", "f"}});
    EXPECT_TRUE(phone.waitForCount("pty_closed", "f", 2));
}

TEST_F(Terminal, ClaudeSessionIsCleanedAndReportsEachPromptOnce) {
    Phone phone(start());
    phone.send({{"type", "pty_create_claude"}, {"session_id", "c"}, {"cols", 90}, {"rows", 30}, {"claude_args", "--model test"}});
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Creating Claude session: c (cols=90, rows=30, args=--model test)"));
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Claude session created, waiting for resize before launching claude"));
    EXPECT_EQ(agent_->stderrText().find("Launching claude"), std::string::npos);

    phone.send({{"type", "pty_resize"}, {"session_id", "c"}, {"cols", 0}, {"rows", 0}});
    EXPECT_TRUE(agent_->waitForLine("[HANDLER] Launching claude in session c with 0 cols, args=--model test"));
    auto prompt = phone.next("claude_prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->raw, R"({"prompt_text":"Proceed? [Y/n]","session_id":"c","type":"claude_prompt"})");

    std::string output = phone.output("c");
    EXPECT_NE(output.find("claude started: --model test"), std::string::npos) << output;
    EXPECT_NE(output.find("\x1b[1;31mred underlined\x1b[0m link\x1b[m\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("        \r\n  box   \r\n        \r\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("\u2500"), std::string::npos) << output;

    // A second resize launches nothing; list_sessions answers only after it was handled.
    phone.send({{"type", "pty_resize"}, {"session_id", "c"}, {"cols", 100}, {"rows", 30}});
    phone.listSessions();

    phone.type("c", "y\n");
    prompt = phone.next("claude_prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->promptText, "Continue? [Y/n]");
    phone.type("c", "n\n");
    EXPECT_TRUE(phone.waitForOutput("c", "claude done"));
    phone.type("c", "echo end-$((2+3))\n");
    EXPECT_TRUE(phone.waitForOutput("c", "end-5"));

    EXPECT_EQ(phone.count("claude_prompt", "c"), 2);
    output = phone.output("c");
    auto first = output.find("claude started");
    EXPECT_EQ(output.find("claude started", first + 1), std::string::npos);
    auto log = agent_->stderrText();
    EXPECT_EQ(log.find("Launching claude", log.find("Launching claude") + 1), std::string::npos);

    // The scrollback holds the cleaned output.
    phone.send({{"type", "pty_reconnect"}, {"session_id", "c"}});
    auto history = phone.next("pty_history");
    ASSERT_TRUE(history);
    EXPECT_NE(history->data.find("\x1b[1;31mred underlined"), std::string::npos);
}

// A paste into a shell that is not reading waits in the session's queue: the connection, the
// registry and the other sessions go on meanwhile, and the shell gets the paste whole once it reads.
TEST_F(Terminal, PasteIntoABusyShellHoldsNothingUp) {
    std::string code = start();
    Phone phone(code), other(code);
    phone.create("side");
    phone.create("busy");
    phone.type("busy", "echo SLEEP''ING; sleep 8; echo AWA''KE; cat > paste.txt; echo PASTED-$(wc -c < paste.txt)\n");
    ASSERT_TRUE(phone.waitForOutput("busy", "SLEEPING"));

    // The terminal echoes what it takes in, so output flows while the paste waits.
    std::string paste = pasteOf(1 << 20);
    phone.type("busy", paste + "\x04");
    EXPECT_NE(phone.listSessions().find(R"("session_id":"side")"), std::string::npos);
    phone.type("side", "echo side-$((3*3))\n");
    EXPECT_TRUE(phone.waitForOutput("side", "side-9"));
    EXPECT_NE(other.listSessions().find(R"("session_id":"busy")"), std::string::npos);
    other.create("third");
    other.type("third", "echo third-$((2*2))\n");
    EXPECT_TRUE(other.waitForOutput("third", "third-4"));
    other.send({{"type", "pty_close"}, {"session_id", "third"}});
    EXPECT_TRUE(other.next("pty_closed"));
    phone.listSessions();
    EXPECT_EQ(phone.output("busy").find("AWAKE"), std::string::npos) << "the shell woke before the others answered";

    // The echo of a mebibyte takes seconds in the sanitizer builds.
    ASSERT_TRUE(phone.waitForOutput("busy", "PASTED-" + std::to_string(paste.size()), 90s));
    EXPECT_EQ(readText(home_ / "paste.txt"), paste);
}

size_t residentKiB(pid_t pid) {
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

// A phone that stops reading holds its shell back: the agent keeps a bounded amount of output,
// another phone's shell goes on, and once the first reads again every line arrives, in order.
TEST_F(Terminal, FloodToAPhoneThatPausesIsHeldBackNotLost) {
    // Under AddressSanitizer freed blocks wait in a quarantine and every thread grows a stack of
    // returned frames, so resident memory would count far more than output held back; this agent
    // runs without either.
    if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
        ::setenv("ASAN_OPTIONS",
                 (std::string(sanitizer) + ":quarantine_size_mb=0:detect_stack_use_after_return=0").c_str(), 1);
    std::string code = start();
    Phone slow(code), other(code);
    slow.create("flood");
    other.create("side");
    constexpr int kLines = 3000000;  // about 24 MB: far more than the sockets between us hold
    slow.type("flood", "stty -echo; seq 1 " + std::to_string(kLines) + "; echo FLOOD-$((6*7))\n");
    ASSERT_TRUE(slow.waitForOutput("flood", "\n1000\r"));
    size_t before = residentKiB(agent_->pid());

    std::this_thread::sleep_for(3s);  // not reading
    other.type("side", "echo side-$((3*3))\n");
    EXPECT_TRUE(other.waitForOutput("side", "side-9"));
    EXPECT_LT(residentKiB(agent_->pid()), before + 16 * 1024) << "output piled up in the agent";

    std::string tail;  // the end marker may be cut between two messages
    ASSERT_TRUE(slow.until(
        [&](const Reply& reply) {
            tail = tail.substr(tail.size() > 16 ? tail.size() - 16 : 0) + reply.data;
            return tail.find("FLOOD-42") != std::string::npos;
        },
        120s));
    std::istringstream lines(slow.output("flood"));
    std::string line;
    int expected = 1;
    while (std::getline(lines, line) && expected <= kLines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.erase(0, line.rfind('\r') + 1);  // what the shell wrote before a carriage return
        if (line == std::to_string(expected)) ++expected;
        else if (expected > 1) break;  // anything before the first number is the command's echo
    }
    EXPECT_EQ(expected, kLines + 1) << "line " << expected << " missing or out of order: " << line;
}

// What the shell has not read yet is bounded; a paste beyond it is refused whole, and the session
// still closes at once.
TEST_F(Terminal, InputBeyondTheQueueIsRefusedWhole) {
    Phone phone(start());
    phone.create("full");
    phone.type("full", "stty -echo; echo SLEEP''ING; sleep 60\n");
    ASSERT_TRUE(phone.waitForOutput("full", "SLEEPING"));
    phone.type("full", pasteOf(3 << 20));
    phone.type("full", pasteOf(2 << 20));
    auto refused = phone.next("error");
    ASSERT_TRUE(refused);
    // The terminal itself takes a few kilobytes of the first paste before the sleeping shell reads.
    std::smatch waiting;
    ASSERT_TRUE(std::regex_match(refused->data, waiting,
                                 std::regex(R"(input not sent: 2097152 bytes do not fit beside the (\d+) the shell has )"
                                            R"(not read yet \(at most 4194304 wait\))")))
        << refused->data;
    auto queued = std::stoul(waiting[1]);
    EXPECT_LE(queued, 3u << 20);
    EXPECT_GT(queued + (2u << 20), 4u << 20);

    phone.send({{"type", "pty_close"}, {"session_id", "full"}});
    EXPECT_TRUE(phone.next("pty_closed"));
    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
}

TEST_F(Terminal, SessionLimitRefusesMoreShellsAndLeavesNothingBehind) {
    Phone phone(start());
    size_t descriptors = openDescriptors(agent_->pid()), children = childrenOf(agent_->pid());
    for (int i = 0; i < 34; ++i) phone.create("s" + std::to_string(i));
    auto list = phone.listSessions();
    size_t listed = 0;
    for (auto at = list.find("session_id"); at != std::string::npos; at = list.find("session_id", at + 1)) ++listed;
    EXPECT_EQ(listed, 32u);
    EXPECT_EQ(phone.count("error", ""), 2);
    for (const auto& reply : phone.received)
        if (reply.type == "error") {
            EXPECT_EQ(reply.data, "too many terminal sessions: 32 are open, close one first");
        }
    EXPECT_EQ(childrenOf(agent_->pid()), children + 32);

    // An id in use can still be reused: the new session replaces the old one.
    phone.create("s0");
    phone.type("s0", "echo again-$((4+4))\n");
    EXPECT_TRUE(phone.waitForOutput("s0", "again-8"));

    for (int i = 0; i < 34; ++i) phone.send({{"type", "pty_close"}, {"session_id", "s" + std::to_string(i)}});
    EXPECT_EQ(phone.listSessions(), R"({"sessions":null,"type":"session_list"})");
    // The starting count may include a descriptor the agent held only briefly; none may be added.
    for (int i = 0; i < 200 && (childrenOf(agent_->pid()) != children || openDescriptors(agent_->pid()) > descriptors); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(childrenOf(agent_->pid()), children);
    EXPECT_LE(openDescriptors(agent_->pid()), descriptors);
}

}  // namespace
