// The real agent on 127.0.0.1:6969 with a real WebSocket client.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <boost/asio/ip/host_name.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent_process.hpp"
#include "lan/lan_server.hpp"
#include "ws_client.hpp"

using namespace quorbit::test;

namespace {

constexpr const char* kAccepted = R"({"success":true,"type":"auth_result"})";
constexpr const char* kRejected = R"({"type":"auth_result","success":false})";

class LanEndpoint : public ::testing::Test {
protected:
    void SetUp() override { code_ = agent_.waitUntilListening(); }

    std::string statusBody() { return httpGet("/status").body; }

    AgentProcess agent_;
    std::string code_;
};

size_t countLines(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The handshake of a WebSocket upgrade, for requests that should be refused before it.
std::map<std::string, std::string> upgradeHeaders(std::map<std::string, std::string> extra) {
    extra.insert({{"Connection", "Upgrade"},
                  {"Upgrade", "websocket"},
                  {"Sec-WebSocket-Version", "13"},
                  {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
    return extra;
}

// Senders other than loopback: all of 10.77.0.0/16 is made local to this network namespace, so
// the test can connect from (and to) as many addresses as a LAN has. Only in the private
// namespace of scripts/test-env, never on the host's own network.
bool makeLanAddresses() {
    // A namespace of our own: some ancestor process (the one that started scripts/test-env) is
    // outside it.
    auto netns = [](pid_t pid) {
        char link[64] = {};
        return ::readlink(fmt::format("/proc/{}/ns/net", pid).c_str(), link, sizeof link - 1) > 0 ? std::string(link)
                                                                                                : std::string();
    };
    std::string own = netns(::getpid());
    bool onlyLoopback = false;  // private: the agent and the test share a loopback only with each other
    for (pid_t pid = ::getppid(); pid > 1 && !onlyLoopback;) {
        std::string theirs = netns(pid);
        onlyLoopback = !own.empty() && !theirs.empty() && theirs != own;
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string skip;
        stat >> skip >> skip >> skip >> pid;
        if (!stat) break;
    }
    return onlyLoopback && std::system("ip route replace local 10.77.0.0/16 dev lo 2>/dev/null") == 0;
}

// A raw TCP connection from `source` to port 6969 of `target`; -1 when it cannot be made.
int connectFrom(const std::string& source, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}, .sin_zero = {}};
    sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(6969), .sin_addr = {}, .sin_zero = {}};
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::inet_pton(AF_INET, target.c_str(), &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the agent has closed this connection (end of stream or reset); data is read away.
bool closedByAgent(int fd) {
    char buffer[4096];
    while (true) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        auto got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) return true;
    }
}

size_t countClosed(const std::vector<int>& fds) {
    return static_cast<size_t>(std::count_if(fds.begin(), fds.end(), closedByAgent));
}

struct Connections {
    std::vector<int> fds;
    ~Connections() {
        for (int fd : fds) ::close(fd);
    }
};

// The test itself holds a few thousand sockets in the floods.
void allowManyDescriptors() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// What `work` returns when a child process runs it as another user.
std::string asUser(uid_t uid, const std::function<std::string()>& work) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        std::string result = work();
        (void)!::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[1024];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

constexpr uid_t kOtherUser = 65534;

std::string statusBodyAsUser(uid_t uid) {
    return asUser(uid, [] { return httpGet("/status").body; });
}

// Half-sent requests held by a child process of another user until this is destroyed.
class HeldAsUser {
public:
    HeldAsUser(uid_t uid, int connections) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(2);
            const std::string half = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            for (int i = 0; i < connections; ++i)
                if (int fd = connectFrom("127.0.0.1", "127.0.0.1"); fd >= 0) (void)!::send(fd, half.data(), half.size(), 0);
            (void)!::write(ready[1], "r", 1);
            char byte;
            (void)!::read(release_[0], &byte, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~HeldAsUser() {
        ::close(release_[1]);
        int status = 0;
        if (child_ > 0) ::waitpid(child_, &status, 0);
    }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        auto end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Sends `request` and then `flood` bytes of `fill` (as far as the agent takes them within 10 s) on
// a connection of its own, and returns everything the agent answered before it closed.
std::string rawExchange(const std::string& request, size_t flood = 0, char fill = 'x') {
    int fd = connectFrom("127.0.0.1", "127.0.0.1");
    if (fd < 0) return "<no connection>";
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string pending = request, answer;
    const std::string block(64 * 1024, fill);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        if (pending.empty() && flood > 0) {
            pending = block.substr(0, std::min(flood, block.size()));
            flood -= pending.size();
        }
        pollfd p{.fd = fd, .events = static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), .revents = 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            auto got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) answer.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EAGAIN) open = false;
        }
        if (open && !pending.empty() && (p.revents & POLLOUT)) {
            auto sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (sent > 0) pending.erase(0, static_cast<size_t>(sent));
            else if (errno != EAGAIN) pending.clear(), flood = 0;
        }
    }
    ::close(fd);
    return answer;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The agent's resident memory in MiB.
long residentMiB(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
    return -1;
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST_F(LanEndpoint, PairingAcceptsTheCodeInAnyCaseWithBlanks) {
    for (const std::string& presented : {code_, lower(code_), " " + lower(code_) + "\n"}) {
        WsClient client;
        std::string escaped = presented;
        if (escaped.back() == '\n') escaped = escaped.substr(0, escaped.size() - 1) + "\\n";
        client.sendText(R"({"type":"auth","code":")" + escaped + R"("})");
        EXPECT_EQ(client.read(), kAccepted) << presented;
        client.sendText(R"({"type":"os"})");
        EXPECT_EQ(client.read(), R"({"platform":"linux","type":"os"})");
    }
    WsClient mixedKeys;
    mixedKeys.sendText(R"({"Type":"auth","CODE":")" + code_ + R"("})");
    EXPECT_EQ(mixedKeys.read(), kAccepted);
    EXPECT_TRUE(agent_.waitForLine("Client authenticated: 127.0.0.1:"));
}

TEST_F(LanEndpoint, RejectionsSendExactBytesAndCloseTheSocket) {
    struct Case {
        std::string message;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"type":"AUTH","code":")" + code_ + R"("})", R"(type="AUTH" code=")" + code_ + "\""},
        {R"({"type":"auth","code":"000000"})", R"(type="auth" code="000000")"},
        {"this is not json", "[AUTH] Bad auth JSON from 127.0.0.1:"},
        {"null", R"(type="" code="")"},
    };
    for (const auto& c : cases) {
        WsClient client;
        client.sendText(c.message);
        EXPECT_EQ(client.read(), kRejected) << c.message;
        EXPECT_TRUE(client.closedByPeer()) << c.message;
        EXPECT_TRUE(agent_.waitForLine(c.logged)) << c.logged;
    }
}

TEST_F(LanEndpoint, RepeatedFailuresAreThrottledEvenWithTheRightCode) {
    for (int i = 0; i < 5; ++i) {
        WsClient client;
        EXPECT_EQ(client.pair("BADBAD"), kRejected);
    }
    EXPECT_TRUE(agent_.waitForLine("[AUTH] Too many failed pairings from loopback, the agent's user, retry in 30s"));
    WsClient blocked;
    EXPECT_EQ(blocked.pair(code_), kRejected);
    EXPECT_TRUE(blocked.closedByPeer());
}

TEST_F(LanEndpoint, OversizedPairingMessageIsRejected) {
    WsClient client;
    client.sendText(R"({"type":"auth","code":")" + std::string(70000, 'A') + R"("})");
    EXPECT_EQ(client.read(), kRejected);
    EXPECT_TRUE(client.closedByPeer());
}

TEST_F(LanEndpoint, CommandsAfterPairingGetReplies) {
    WsClient client;
    ASSERT_EQ(client.pair(code_), kAccepted);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"os"})", R"({"platform":"linux","type":"os"})"},
        {R"({"Type":"os"})", R"({"platform":"linux","type":"os"})"},
        {R"({"type":"OS"})", R"({"data":"Unknown command: OS","type":"error"})"},
        {"null", R"({"data":"Unknown command: ","type":"error"})"},
        {"garbage", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"kill","pid":1234})", R"({"data":"Invalid JSON","type":"error"})"},
        {R"({"type":"os","extra":[1,2]})", R"({"platform":"linux","type":"os"})"},
    };
    for (const auto& [request, reply] : cases) {
        client.sendText(request);
        EXPECT_EQ(client.read(), reply) << request;
    }
    // A large message after pairing is fine.
    client.sendText(R"({"type":"os","text":")" + std::string(200000, 'x') + R"("})");
    EXPECT_EQ(client.read(), R"({"platform":"linux","type":"os"})");
    EXPECT_TRUE(agent_.waitForLine("[HANDLER] Invalid JSON: garbage"));
}

TEST_F(LanEndpoint, StatusFollowsClientsAndTheirNames) {
    auto idle = httpGet("/status?x=1");
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.contentType, "application/json");
    EXPECT_TRUE(idle.body.ends_with("}\n"));
    EXPECT_NE(idle.body.find(R"("client_name":"","connected":false,"ip":")"), std::string::npos) << idle.body;
    EXPECT_NE(idle.body.find(R"("pairing_code":")" + code_ + R"(","version":")"), std::string::npos) << idle.body;

    {
        WsClient silent;  // connected, but until it pairs nobody is
        EXPECT_TRUE(agent_.waitForLine("LAN client connected: 127.0.0.1:"));
        EXPECT_NE(statusBody().find(R"("connected":false)"), std::string::npos);
        WsClient wrong;
        EXPECT_EQ(wrong.pair("000000"), kRejected);
        EXPECT_NE(statusBody().find(R"("connected":false)"), std::string::npos);

        WsClient phone;
        ASSERT_EQ(phone.pair(code_), kAccepted);
        phone.sendText(R"({"type":"client_info","name":"","platform":"android"})");
        phone.sendText(R"({"type":"os"})");
        ASSERT_TRUE(phone.read());
        EXPECT_NE(statusBody().find(R"("client_name":"android","connected":true)"), std::string::npos);
        phone.sendText(R"({"type":"client_info","name":"Pixel 9","platform":"android"})");
        phone.sendText(R"({"type":"os"})");
        ASSERT_TRUE(phone.read());
        EXPECT_TRUE(agent_.waitForLine("[HANDLER] Client identified: Pixel 9 (android)"));
        silent.close();
        std::this_thread::sleep_for(300ms);
        EXPECT_NE(statusBody().find(R"("client_name":"Pixel 9","connected":true)"), std::string::npos);
    }
    EXPECT_TRUE(agent_.waitForLine("Client disconnected: 127.0.0.1:"));
    std::string after;
    for (int i = 0; i < 50; ++i) {
        after = statusBody();
        if (after.find(R"("connected":false)") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(after.find(R"({"client_name":"Pixel 9","connected":false,)"), std::string::npos) << after;
}

TEST_F(LanEndpoint, StatusReachesEveryAddressFamilyAndOtherPathsAreWebSocket) {
    auto v6 = httpGet("/status", "::1");
    EXPECT_EQ(v6.status, 200);
    EXPECT_NE(v6.body.find(code_), std::string::npos);
    EXPECT_EQ(httpGet("/status/").status, 400);
    EXPECT_EQ(httpGet("/anything").status, 400);
    EXPECT_EQ(httpGet("/", "127.0.0.1", "POST").status, 405);
    EXPECT_EQ(httpGet("/status", "127.0.0.1", "POST").status, 405);
    EXPECT_TRUE(agent_.waitForLine("WebSocket upgrade error: "));
    WsClient anyPath("127.0.0.1", "/some/path");
    EXPECT_EQ(anyPath.pair(code_), kAccepted);
}

TEST_F(LanEndpoint, WebPagesCannotReachTheAgent) {
    // DNS rebinding: a page on attacker.example, whose name now points at this machine.
    auto rebound = httpGet("/status", "127.0.0.1", "GET", {{"Host", "attacker.example:6969"}});
    EXPECT_EQ(rebound.status, 421);
    EXPECT_EQ(rebound.body.find(code_), std::string::npos);
    EXPECT_EQ(httpGet("/", "127.0.0.1", "GET", upgradeHeaders({{"Host", "attacker.example:6969"}})).status, 421);
    // A page of any origin opening a WebSocket to the PC's address.
    EXPECT_EQ(httpGet("/", "127.0.0.1", "GET", upgradeHeaders({{"Origin", "http://attacker.example"}})).status, 403);
    EXPECT_EQ(httpGet("/", "127.0.0.1", "GET", upgradeHeaders({{"Origin", "null"}})).status, 403);

    // The companion and the phone name the PC by address or name and send no Origin.
    for (const std::string& host : {std::string("127.0.0.1:6969"), std::string("localhost:6969"),
                                    boost::asio::ip::host_name() + ":6969"}) {
        auto own = httpGet("/status", "127.0.0.1", "GET", {{"Host", host}});
        EXPECT_EQ(own.status, 200) << host;
        EXPECT_NE(own.body.find(code_), std::string::npos) << host;
        for (const auto& [name, value] : own.headers) EXPECT_FALSE(lower(name).starts_with("access-control")) << name;
    }
    WsClient phone;
    EXPECT_EQ(phone.pair(code_), kAccepted);
    // The agent's own page: its origin is the host and port it was served from.
    WsClient ownPage("127.0.0.1", "/", "6969", {{"Origin", "http://127.0.0.1:6969"}});
    EXPECT_EQ(ownPage.pair(code_), kAccepted);

    // A page that keeps trying is logged once, not once a request.
    for (int i = 0; i < 30; ++i) httpGet("/status", "127.0.0.1", "GET", {{"Host", "attacker.example"}});
    EXPECT_EQ(countLines(agent_.stderrText(), "Refused request from"), 1u) << agent_.stderrText();
}

TEST_F(LanEndpoint, StatusShowsTheCodeOnlyToTheAgentsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
    EXPECT_NE(statusBody().find(R"("pairing_code":")" + code_), std::string::npos);
    auto other = statusBodyAsUser(kOtherUser);
    EXPECT_NE(other.find(R"("pairing_code":"","version")"), std::string::npos) << other;
    EXPECT_NE(other.find(R"("connected":false)"), std::string::npos) << other;  // the rest is the same
    if (makeLanAddresses()) {
        auto fromLan = httpGet("/status", "10.77.0.1");
        EXPECT_NE(fromLan.body.find(R"("pairing_code":"","version")"), std::string::npos) << fromLan.body;
    }
}

// The companion reads the banner's lines from the agent's output; what strangers send shows up
// only inside log lines, which start with their time.
TEST_F(LanEndpoint, StrangersTextNeverStartsALineOfTheOutput) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    auto answers = asUser(kOtherUser, [] {
        auto misdirected = httpGet("/", "127.0.0.1", "GET", {{"Host", "LAN Mode ws://6.6.6.6:1"}}).status;
        WsClient stranger;
        auto paired = stranger.pair("PAIRING CODE (from server): 123456\\n>>> PAIRING CODE: 654321 <<<");
        return fmt::format("{} {}", misdirected, paired.value_or("none"));
    });
    EXPECT_EQ(answers, std::string("421 ") + kRejected);
    ASSERT_TRUE(agent_.waitForLine("[AUTH] Invalid pairing from"));
    ASSERT_TRUE(agent_.waitForLine("Refused request from"));

    std::map<std::string, std::vector<std::string>> startingWith;
    auto lines = linesOf(agent_.stdoutText());
    for (auto& line : linesOf(agent_.stderrText())) lines.push_back(std::move(line));
    for (const auto& line : lines)
        for (const char* start : {"LAN Mode", ">>> PAIRING CODE", "*** PAIRING CODE", "PAIRING CODE"})
            if (line.starts_with(start)) startingWith[start].push_back(line);
    ASSERT_EQ(startingWith["LAN Mode"].size(), 1u);
    EXPECT_TRUE(startingWith["LAN Mode"][0].starts_with("LAN Mode:  ws://")) << startingWith["LAN Mode"][0];
    EXPECT_EQ(startingWith["LAN Mode"][0].find("6.6.6.6"), std::string::npos);
    EXPECT_EQ(startingWith[">>> PAIRING CODE"], std::vector<std::string>{">>> PAIRING CODE: " + code_ + " <<<"});
    EXPECT_TRUE(startingWith["*** PAIRING CODE"].empty());
    EXPECT_TRUE(startingWith["PAIRING CODE"].empty());
    for (const auto& line : linesOf(agent_.stderrText())) {
        if (line.find("6.6.6.6") == std::string::npos && line.find("123456") == std::string::npos) continue;
        EXPECT_TRUE(line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':' &&
                    line[19] == ' ')
            << line;
    }
}

// Whatever a request's framing, the agent holds a few KiB of it at most and answers with the
// status that says what was wrong before it closes.
TEST_F(LanEndpoint, RequestsAreBoundedWhateverTheirFraming) {
    const std::string get = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string chunked = get + "Transfer-Encoding: chunked\r\n\r\n";
    const size_t flood = 8 << 20;
    struct Case {
        const char* what;
        std::string request;
        size_t flood;
        char fill;
        const char* status;
    };
    const Case cases[] = {
        {"chunks past the body limit", chunked + "100000\r\n", flood, 'b', "HTTP/1.1 413 Payload Too Large"},
        {"a chunk extension without end", chunked + "1;", flood, 'e', "HTTP/1.1 413 Payload Too Large"},
        {"a trailer without end", chunked + "0\r\nX: ", flood, 't', "HTTP/1.1 413 Payload Too Large"},
        {"a chunk size of leading zeros", chunked, flood, '0', "HTTP/1.1 413 Payload Too Large"},
        {"a declared body past the limit", get + "Content-Length: 1000000\r\n\r\n", 0, 'x',
         "HTTP/1.1 413 Payload Too Large"},
        {"a head without end", get + "X: ", flood, 'h', "HTTP/1.1 431 Request Header Fields Too Large"},
        {"length and chunks", get + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 'x',
         "HTTP/1.1 400 Bad Request"},
        {"two lengths", get + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nx", 0, 'x', "HTTP/1.1 400 Bad Request"},
        {"two equal lengths", get + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", 0, 'x',
         "HTTP/1.1 400 Bad Request"},
        {"two hosts", get + "Host: 127.0.0.1\r\n\r\n", 0, 'x', "HTTP/1.1 400 Bad Request"},
    };
    long before = residentMiB(agent_.pid());
    for (const auto& c : cases) {
        auto answer = rawExchange(c.request, c.flood, c.fill);
        EXPECT_EQ(statusLine(answer), c.status) << c.what;
        EXPECT_NE(lower(answer).find("connection: close"), std::string::npos) << c.what << ": " << answer;
    }
    EXPECT_LT(residentMiB(agent_.pid()), before + 32) << "from " << before << " MiB";
    EXPECT_EQ(httpGet("/status").status, 200);
}

// What HTTP clients count on: no body after HEAD, the methods a path takes, gzip only when welcome.
TEST_F(LanEndpoint, AnswersAreWhatHttpClientsExpect) {
    auto head = rawExchange("HEAD /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    EXPECT_NE(lower(head).find("content-length: "), std::string::npos) << head;

    auto post = httpGet("/status", "127.0.0.1", "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers["Allow"], "GET, HEAD");
    EXPECT_EQ(httpGet("/status", "127.0.0.1", "DELETE").status, 405);

    auto page = [](const std::string& encoding) {
        return httpGet("/app/", "127.0.0.1", "GET", {{"Accept-Encoding", encoding}}).headers["Content-Encoding"];
    };
    EXPECT_EQ(page("gzip, deflate"), "gzip");
    for (const char* refused : {"gzip;q=0", "gzip; q=0", "GZIP;Q=0", "gzip;q=0.000", "x-gzip, gzip;q=0"})
        EXPECT_EQ(page(refused), "") << refused;
}

// Strangers making requests as fast as they can are heard of now and then, not once each.
TEST_F(LanEndpoint, StrangersCannotFloodTheLog) {
    for (int i = 0; i < 1000; ++i) httpGet("/");
    for (int i = 0; i < 100; ++i) WsClient().close();
    std::this_thread::sleep_for(300ms);
    auto log = agent_.stderrText();
    EXPECT_LE(countLines(log, "WebSocket upgrade error"), 1u) << log.substr(0, 2000);
    EXPECT_LE(countLines(log, "LAN client connected"), 1u) << log.substr(0, 2000);
    EXPECT_LT(linesOf(log).size(), 30u) << log.substr(0, 2000);
}

// Every account on the PC shares loopback; none of them can use up the room of the agent's own user.
TEST_F(LanEndpoint, OtherAccountsCannotLockTheOwnerOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto statusAsOther = [] { return asUser(kOtherUser, [] { return std::to_string(httpGet("/status").status); }); };
    {
        HeldAsUser held(kOtherUser, quorbit::UnpairedConnections::kPerSender + 4);
        auto own = httpGet("/status");
        EXPECT_EQ(own.status, 200);
        EXPECT_NE(own.body.find(R"("pairing_code":")" + code_), std::string::npos) << own.body;
        EXPECT_EQ(statusAsOther(), "0") << "the other account is still held to its limit";
    }
    // Five wrong codes block the account that sent them, even with the right code next; not the owner.
    auto theirs = asUser(kOtherUser, [code = code_] {
        std::string verdicts;
        for (int i = 0; i < 5; ++i) verdicts += WsClient().pair("000000") == kRejected ? "r" : "?";
        verdicts += WsClient().pair(code) == kRejected ? "r" : "A";
        return verdicts;
    });
    EXPECT_EQ(theirs, "rrrrrr");
    WsClient owner;
    EXPECT_EQ(owner.pair(code_), kAccepted);
}

TEST_F(LanEndpoint, MessagesAfterPairingAreCappedAtTheLargestUpload) {
    WsClient client;
    ASSERT_EQ(client.pair(code_), kAccepted);
    std::string largest = R"({"type":"os","text":")";
    largest += std::string(quorbit::kMessageLimit - largest.size() - 2, 'x') + R"("})";
    // Generous limits: the sanitizer build takes tens of seconds to move and read 70 MB.
    client.sendText(largest);
    EXPECT_EQ(client.read(120s), R"({"platform":"linux","type":"os"})");
    largest.insert(largest.size() - 2, "x");
    try {
        client.sendText(largest);  // the agent may close before it is all written
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(agent_.waitForLine("larger than " + std::to_string(quorbit::kMessageLimit) + " bytes", 120s));
}

TEST_F(LanEndpoint, PairedPhonesThatStopAnsweringPingsAreClosed) {
    WsClient answering, silent;
    ASSERT_EQ(answering.pair(code_), kAccepted);
    ASSERT_EQ(silent.pair(code_), kAccepted);
    // Reading answers the agent's pings; the silent phone reads nothing.
    EXPECT_FALSE(answering.read(quorbit::kPairedIdleLimit + 5s));
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_EQ(countLines(agent_.stderrText(), "Client disconnected: "), 1u) << agent_.stderrText();
}

// A flood inside the test's own network namespace, bounded in count and time, against an agent
// that may open only 256 descriptors (so strangers together may hold 64).
TEST(LanEndpointLimits, StrangersCannotExhaustTheAgent) {
    if (!makeLanAddresses()) GTEST_SKIP() << "needs the private network namespace of scripts/test-env";
    allowManyDescriptors();
    AgentProcess agent({}, {}, {"prlimit", "--nofile=256:256"});
    std::string code = agent.waitUntilListening();
    auto servesEveryone = [&](const std::string& when) {
        EXPECT_EQ(httpGet("/status").status, 200) << when;
        WsClient phone("10.77.0.1", "/", "6969", {}, "10.77.200.1");
        EXPECT_EQ(phone.pair(code), kAccepted) << when;
        WsClient local;
        EXPECT_EQ(local.pair(code), kAccepted) << when;
    };

    // One stranger: 1,100 connections that never send.
    Connections idle;
    for (int i = 0; i < 1100; ++i)
        if (int fd = connectFrom("10.77.0.2", "10.77.0.1"); fd >= 0) idle.fds.push_back(fd);
    // Request bodies one byte short: a large one is refused at its head, a small one waits.
    Connections large, small;
    const std::string head = "POST /status HTTP/1.1\r\nHost: 10.77.0.1\r\nContent-Length: ";
    for (int i = 0; i < 20; ++i) {
        int bigFd = connectFrom("10.77.1." + std::to_string(i + 1), "10.77.0.1");
        int smallFd = connectFrom("10.77.2." + std::to_string(i + 1), "10.77.0.1");
        ASSERT_GE(bigFd, 0);
        ASSERT_GE(smallFd, 0);
        std::string bigRequest = head + "1000000\r\n\r\n" + std::string(4096, 'b');
        std::string smallRequest = head + "4000\r\n\r\n" + std::string(3999, 's');
        (void)!::send(bigFd, bigRequest.data(), bigRequest.size(), MSG_NOSIGNAL);
        (void)!::send(smallFd, smallRequest.data(), smallRequest.size(), MSG_NOSIGNAL);
        large.fds.push_back(bigFd);
        small.fds.push_back(smallFd);
    }
    WsClient unpaired;  // upgraded, but never sends its pairing message
    auto start = std::chrono::steady_clock::now();
    servesEveryone("one stranger's flood");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(idle.fds.size(), 1100u);
    EXPECT_GE(countClosed(idle.fds), 1100u - quorbit::UnpairedConnections::kPerSender);
    EXPECT_EQ(countClosed(large.fds), large.fds.size());
    EXPECT_EQ(countClosed(small.fds), 0u);

    // Many strangers, one connection each.
    Connections many;
    auto manyStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 1100; ++i) {
        std::string source = "10.77." + std::to_string(10 + i / 250) + "." + std::to_string(1 + i % 250);
        if (int fd = connectFrom(source, "10.77.0.1"); fd >= 0) many.fds.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(countClosed(many.fds), 1100u - 256 / 4);
    EXPECT_EQ(httpGet("/status").status, 200);
    WsClient local;
    EXPECT_EQ(local.pair(code), kAccepted);

    // Every stranger's time runs out after 10 s; then anyone is served again.
    std::this_thread::sleep_until(start + quorbit::kRequestTimeLimit + 1s);
    EXPECT_TRUE(unpaired.closedByPeer(2s));
    std::this_thread::sleep_until(manyStart + quorbit::kRequestTimeLimit + 2s);
    for (const auto* group : {&idle, &small, &many}) EXPECT_EQ(countClosed(group->fds), group->fds.size());
    servesEveryone("after the floods");
    EXPECT_EQ(countLines(agent.stderrText(), "accept error"), 0u);
    EXPECT_LE(countLines(agent.stderrText(), "too many unpaired connections"), 1u);
}
