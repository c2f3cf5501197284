#include "phone_process.hpp"

#include <csignal>
#include <cstdio>

#include <boost/json.hpp>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorbit::test {

namespace json = boost::json;

namespace {

std::string field(const json::object& object, const char* key) {
    auto found = object.if_contains(key);
    return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

PhoneEvent parseEvent(const std::string& line) {
    PhoneEvent event;
    auto value = json::parse(line);
    const auto& object = value.as_object();
    event.event = field(object, "event");
    event.data = field(object, "data");
    if (auto conn = object.if_contains("conn")) event.conn = int(conn->as_int64());
    if (auto binary = object.if_contains("binary")) event.binary = binary->as_bool();
    if (auto size = object.if_contains("size")) event.size = size_t(size->as_int64());
    return event;
}

}  // namespace

PhoneProcess::PhoneProcess(std::vector<std::string> launcher) {
    // Made before the fork: the child of a threaded process only execs.
    launcher.insert(launcher.end(), {"/usr/bin/python3", std::string(QUORBIT_REMOTE_TEST_DIR) + "/phone.py"});
    std::vector<char*> argv;
    for (auto& arg : launcher) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int toPhone[2], fromPhone[2];
    if (pipe2(toPhone, O_CLOEXEC) != 0 || pipe2(fromPhone, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toPhone[0], 0);
        dup2(fromPhone[1], 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(toPhone[0]);
    close(fromPhone[1]);
    in_ = toPhone[1];
    reader_ = std::thread([this, out = fromPhone[0]] {
        std::string pending;
        char chunk[65536];
        ssize_t n;
        while ((n = read(out, chunk, sizeof chunk)) > 0) {
            pending.append(chunk, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                auto event = parseEvent(pending.substr(0, end));
                pending.erase(0, end + 1);
                std::lock_guard lock(mu_);
                events_.push_back(std::move(event));
                changed_.notify_all();
            }
        }
        close(out);
    });
}

PhoneProcess::~PhoneProcess() {
    close(in_);  // the phone closes its connections and ends
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    reader_.join();
}

void PhoneProcess::command(const std::string& text) {
    std::string line = text + "\n";
    for (size_t written = 0; written < line.size();) {
        ssize_t n = write(in_, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += size_t(n);
    }
}

void PhoneProcess::connect(const std::string& signalingURL, size_t maxMessageSize, bool iceFromServer) {
    command(json::serialize(json::object{
        {"cmd", "connect"}, {"url", signalingURL}, {"max_message_size", maxMessageSize}, {"ice_from_server", iceFromServer}}));
}

void PhoneProcess::send(const std::string& text, bool binary) {
    command(json::serialize(json::object{{"cmd", "send"}, {"text", text}, {"binary", binary}}));
}

void PhoneProcess::closeConnection() { command(R"({"cmd":"close"})"); }

std::optional<PhoneEvent> PhoneProcess::take(auto matches, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<PhoneEvent> found;
    changed_.wait_for(lock, timeout, [&] {
        for (auto& event : events_) {
            if (event && matches(*event)) {
                found = std::move(event);
                event.reset();
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<PhoneEvent> PhoneProcess::waitFor(const std::string& name, int conn, std::chrono::milliseconds timeout) {
    return take([&](const PhoneEvent& e) { return e.event == name && (conn < 0 || e.conn == conn); }, timeout);
}

std::optional<PhoneEvent> PhoneProcess::waitForMessage(int conn, const std::string& needle, std::chrono::milliseconds timeout) {
    return take([&](const PhoneEvent& e) {
        return e.event == "message" && e.conn == conn && e.data.find(needle) != std::string::npos;
    }, timeout);
}

}  // namespace quorbit::test
