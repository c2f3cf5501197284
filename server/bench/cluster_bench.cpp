// Three quorbit-server nodes on one PostgreSQL and one Redis: devices registered across them, offers
// from phones on one node to devices on another at a steady rate (offer to answer, p50 and p99)
// beside a bare Redis PUBLISH round trip through a subscriber, each node's memory per thousand
// devices, then one node killed under the load: how long until its devices answer again, and how
// many offers ended with an error (and that none hung).
//   server_cluster_bench [devices] [offers per second] [seconds per phase]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "child_process.hpp"
#include "cluster_parts.hpp"
#include "redis_link.hpp"

using namespace quorbit::test;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kOffer = R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 bench"}})";
const std::string kAnswer = R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0 bench"}})";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

long rssKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Node {
    unsigned short port = 0;
    std::unique_ptr<ChildProcess> process;
};

std::string signUp(unsigned short port) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    beast::http::request<beast::http::string_body> request{beast::http::verb::post, "/auth/v1/signup", 11};
    request.set(beast::http::field::host, "127.0.0.1");
    request.set(beast::http::field::content_type, "application/json");
    request.body() = R"({"email":"bench@example.com","password":"correct horse"})";
    request.prepare_payload();
    beast::http::write(socket, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(socket, buffer, response);
    auto at = response.body().find("\"access_token\":\"");
    if (at == std::string::npos) throw std::runtime_error("sign-up failed: " + response.body());
    at += 16;
    return response.body().substr(at, response.body().find('"', at) - at);
}

// A WebSocket client on the loop: a device that answers every offer, or a phone.
struct Client : std::enable_shared_from_this<Client> {
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
    std::string target;
    unsigned short port;
    std::function<void(Client&, std::string)> onMessage;
    std::function<void(Client&)> onEnd;
    bool writing = false, ended = false;

    Client(net::io_context& io, unsigned short p, std::string t) : ws(io), target(std::move(t)), port(p) {}

    void start() {
        ws.next_layer().async_connect({net::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](auto ec) {
            if (ec) return self->end();
            // As the agent and browsers do: small messages never wait on Nagle.
            self->ws.next_layer().set_option(tcp::no_delay(true), ec);
            self->ws.async_handshake("127.0.0.1", self->target, [self](auto ec) {
                if (ec) return self->end();
                self->read();
            });
        });
    }
    void read() {
        ws.async_read(buffer, [self = shared_from_this()](auto ec, size_t) {
            if (ec) return self->end();
            auto text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            if (self->onMessage) self->onMessage(*self, std::move(text));
            self->read();
        });
    }
    void send(const std::string& text) {
        if (writing || ended) return;
        writing = true;
        ws.async_write(net::buffer(text), [self = shared_from_this()](auto, size_t) { self->writing = false; });
    }
    void end() {
        if (ended) return;
        ended = true;
        beast::error_code ignored;
        ws.next_layer().close(ignored);
        if (onEnd) onEnd(*this);
    }
};

std::string deviceId(size_t i) { return "bench-" + std::to_string(i); }

// A process holds at most this many devices: each is a socket, and a process may hold only so many.
constexpr size_t kDevicesPerProcess = 5000;

// A process of its own holds some of one node's devices. It prints "up" once all registered; when
// their node dies they come back 5 s later through one of the others (half to each, as a load
// balancer spreads them), as the agent does, and it prints "back <ms>" once all are back.
[[noreturn]] void runDevices(size_t node, const std::vector<size_t>& ids, const std::vector<Node>& nodes,
                             const std::string& token, Clock::duration pace, int out) {
    net::io_context io;
    size_t registered = 0;
    auto say = [out](const std::string& text) { (void)!::write(out, (text + "\n").data(), text.size() + 1); };
    std::optional<Clock::time_point> lostAt;
    std::function<void(size_t, size_t, Clock::duration)> connect;
    connect = [&](size_t id, size_t at, Clock::duration delay) {
        auto timer = std::make_shared<net::steady_timer>(io, delay);
        timer->async_wait([&, id, at, timer](auto) {
            auto client = std::make_shared<Client>(
                io, nodes[at].port, "/ws/device?device_id=" + deviceId(id) + "&token=" + token + "&name=B&platform=linux");
            auto seen = std::make_shared<bool>(false);
            client->onMessage = [&, seen](Client& self, std::string text) {
                if (text.find("\"offer\"") != std::string::npos) return self.send(kAnswer);
                if (*seen || text.find("registered") == std::string::npos) return;
                *seen = true;
                if (++registered == ids.size()) say(lostAt ? "back " + std::to_string(ms(Clock::now() - *lostAt)) : "up");
            };
            client->onEnd = [&, id, at, seen](Client&) {
                if (!*seen) return connect(id, at, 1s);  // refused (busy): try again soon
                if (!lostAt) lostAt = Clock::now();
                --registered;
                connect(id, (at + 1 + id % 2) % nodes.size(), 5s);
            };
            client->start();
        });
    };
    for (size_t k = 0; k < ids.size(); ++k) connect(ids[k], node, pace * k);
    io.run();
    _exit(0);
}

// Two hops through Redis, as an offer and its answer take: publish, a subscriber that publishes
// back, and the first publisher's subscriber.
std::vector<double> redisFloor(const std::string& url, int rate, int seconds) {
    auto address = *quorbit::server::parseRedisUrl(url);
    std::atomic<bool> stop = false;
    std::thread echo([&] {
        auto sub = quorbit::server::RedisLink::connect(address, 1s);
        auto pub = quorbit::server::RedisLink::connect(address, 1s);
        (void)sub->send({"SUBSCRIBE", "bench:there"});
        while (!stop)
            if (auto got = sub->next(100ms); got && *got && (*got)->items.size() == 3 && (*got)->items[0].text == "message")
                (void)pub->command({"PUBLISH", "bench:back", (*got)->items[2].text});
    });
    auto sub = quorbit::server::RedisLink::connect(address, 1s);
    auto pub = quorbit::server::RedisLink::connect(address, 1s);
    (void)sub->send({"SUBSCRIBE", "bench:back"});
    (void)sub->next(1s);
    std::this_thread::sleep_for(200ms);
    std::vector<double> samples;
    auto period = std::chrono::microseconds(1000000 / rate);
    auto next = Clock::now();
    for (int i = 0; i < rate * seconds; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        auto start = Clock::now();
        (void)pub->command({"PUBLISH", "bench:there", std::to_string(i)});
        while (auto got = sub->next(1s)) {
            if (*got && (*got)->items.size() == 3 && (*got)->items[2].text == std::to_string(i)) break;
            if (!*got) break;
        }
        samples.push_back(ms(Clock::now() - start));
    }
    stop = true;
    echo.join();
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    size_t devices = argc > 1 ? std::stoul(argv[1]) : 30000;
    int rate = argc > 2 ? std::stoi(argv[2]) : 1000;
    int seconds = argc > 3 ? std::stoi(argv[3]) : 20;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    PostgresProcess postgres;
    RedisProcess redis;
    TempDir data;
    std::vector<Node> nodes(3);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].port = freeLoopbackPort();
        // Its log goes to a file: a pipe nobody reads would stop the node once full.
        auto log = data / ("node" + std::to_string(i) + ".log");
        nodes[i].process = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "exec \"$0\" \"$@\" >" + log + " 2>&1", QUORBIT_SERVER_BINARY, "--plain_http", "true", "--listen",
            "127.0.0.1:" + std::to_string(nodes[i].port), "--data_dir", data.path(), "--database_url", postgres.url(),
            "--bus_url", redis.url(), "--max_connections", "100000", "--argon2_ops", "1", "--argon2_mem_kib", "8192"});
        for (int wait = 0; wait < 200; ++wait) {
            std::ifstream file(log);
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (text.find("listening on http://") != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
    }
    auto token = signUp(nodes[0].port);
    std::vector<long> before;
    for (auto& node : nodes) before.push_back(rssKib(node.process->pid()));

    auto floor = redisFloor(redis.url(), rate, std::min(seconds, 10));
    std::printf("redis PUBLISH -> subscriber -> PUBLISH -> subscriber round trip at %d/s: p50 %.3f ms, p99 %.3f ms\n",
                rate, percentile(floor, 0.5), percentile(floor, 0.99));

    // Devices, each node's in processes of at most kDevicesPerProcess, registering at a steady 250
    // a second per node so that its work queue keeps up.
    struct Holder {
        size_t node;
        pid_t pid;
        int report;
    };
    std::vector<Holder> holders;
    auto started = Clock::now();
    for (size_t n = 0; n < nodes.size(); ++n) {
        std::vector<size_t> ids;
        for (size_t i = n; i < devices; i += nodes.size()) ids.push_back(i);
        size_t processes = std::max<size_t>(1, (ids.size() + kDevicesPerProcess - 1) / kDevicesPerProcess);
        for (size_t p = 0; p < processes; ++p) {
            std::vector<size_t> share;
            for (size_t k = p; k < ids.size(); k += processes) share.push_back(ids[k]);
            int pipeEnds[2];
            if (::pipe(pipeEnds) != 0) return 1;
            pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark, however it ends
                ::close(pipeEnds[0]);
                runDevices(n, share, nodes, token, 4ms * processes, pipeEnds[1]);
            }
            ::close(pipeEnds[1]);
            holders.push_back({n, pid, pipeEnds[0]});
        }
    }
    auto readReport = [&](const Holder& holder, std::chrono::seconds timeout) -> std::string {
        pollfd ready{holder.report, POLLIN, 0};
        if (::poll(&ready, 1, int(std::chrono::milliseconds(timeout).count())) <= 0) return {};
        char buffer[128] = {};
        auto got = ::read(holder.report, buffer, sizeof buffer - 1);
        return got > 0 ? std::string(buffer, size_t(got)) : std::string();
    };
    for (const auto& holder : holders)
        if (readReport(holder, 600s).rfind("up", 0) != 0) {
            std::printf("node %zu's devices did not all register\n", holder.node);
            return 1;
        }
    std::printf("%zu devices registered across 3 nodes in %.1f s\n", devices, ms(Clock::now() - started) / 1000);
    for (size_t n = 0; n < nodes.size(); ++n) {
        auto rss = rssKib(nodes[n].process->pid());
        std::printf("node %zu: resident %ld MiB, %.1f KiB per device (%.0f KiB per thousand)\n", n, rss / 1024,
                    double(rss - before[n]) / (double(devices) / 3), double(rss - before[n]) / (double(devices) / 3000));
    }

    // Phones on nodes 1 and 2, each talking to a device on another node; a third of them to node 0's.
    net::io_context io;
    const size_t phones = size_t(std::max(30, rate * 3 / 10));  // each sends about 3.3 offers a second
    auto period = std::chrono::microseconds(1000000LL * long(phones) / rate);
    struct Stats {
        std::vector<double> latencies;
        size_t errors = 0, hung = 0, sent = 0, answered = 0;
    } stats;
    std::atomic<bool> measuring = true;
    Clock::time_point killedAt{};
    std::optional<Clock::time_point> allBack;
    std::map<size_t, bool> node0PhoneOk;
    std::function<void(size_t, Clock::duration)> phone;
    phone = [&](size_t j, Clock::duration delay) {
        size_t device = j * (devices / phones);
        size_t deviceNode = device % 3;
        size_t at = deviceNode == 1 ? 2 : 1;
        auto timer = std::make_shared<net::steady_timer>(io, delay);
        timer->async_wait([&, j, device, deviceNode, at, timer](auto) {
            auto client = std::make_shared<Client>(io, nodes[at].port,
                                                   "/ws/phone?device_id=" + deviceId(device) + "&token=" + token);
            auto sentAt = std::make_shared<std::optional<Clock::time_point>>();
            auto tick = std::make_shared<net::steady_timer>(io);
            auto fire = std::make_shared<std::function<void()>>();
            *fire = [&, client, sentAt, tick, fire] {
                tick->expires_after(period);
                tick->async_wait([&, client, sentAt, tick, fire](auto ec) {
                    if (ec || client->ended || !measuring) return;
                    if (!*sentAt) {
                        *sentAt = Clock::now();
                        ++stats.sent;
                        client->send(kOffer);
                    } else if (Clock::now() - **sentAt > 15s) {  // past the answer timeout and then some
                        ++stats.hung;
                        sentAt->reset();
                    }
                    (*fire)();
                });
            };
            client->onMessage = [&, sentAt, fire, deviceNode, j](Client&, std::string text) {
                if (text.find("\"ready\"") != std::string::npos) return (*fire)();
                if (text.find("\"answer\"") != std::string::npos && *sentAt) {
                    stats.latencies.push_back(ms(Clock::now() - **sentAt));
                    ++stats.answered;
                    sentAt->reset();
                    if (deviceNode == 0 && killedAt != Clock::time_point{}) {
                        node0PhoneOk[j] = true;
                        size_t waiting = 0;
                        for (auto& [k, ok] : node0PhoneOk) waiting += !ok;
                        if (!waiting && !allBack) allBack = Clock::now();
                    }
                } else if (text.find("\"error\"") != std::string::npos && *sentAt) {
                    ++stats.errors;
                    sentAt->reset();
                }
            };
            client->onEnd = [&, j, sentAt, tick](Client&) {
                tick->cancel();
                if (*sentAt) ++stats.errors;  // closed with the offer outstanding
                if (measuring) phone(j, 500ms);
            };
            client->start();
        });
    };
    for (size_t j = 0; j < phones; ++j) {
        if ((j * (devices / phones)) % 3 == 0) node0PhoneOk[j] = false;
        phone(j, std::chrono::milliseconds(j * 1000 / phones));
    }
    std::thread loop([&] { io.run(); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    net::post(io, [&] {
        std::printf("offers across nodes at %d/s (%zu phones, %zu answered): p50 %.3f ms, p99 %.3f ms, errors %zu, "
                    "hung %zu\n",
                    rate, phones, stats.answered, percentile(stats.latencies, 0.5), percentile(stats.latencies, 0.99),
                    stats.errors, stats.hung);
        stats = {};
        killedAt = Clock::now();
        ::kill(nodes[0].process->pid(), SIGKILL);
    });
    // The last of node 0's holders to have all its devices back tells when they all are.
    std::optional<double> back = 0;
    for (const auto& holder : holders) {
        if (holder.node != 0) continue;
        auto said = readReport(holder, 60s);
        if (said.rfind("back ", 0) != 0) back.reset();
        else if (back) back = std::max(*back, std::stod(said.substr(5)));
    }
    // An offer that reached the node just before it died waits out the answer timeout (10 s).
    for (int i = 0; i < 200; ++i) {
        std::promise<bool> done;
        net::post(io, [&] { done.set_value(allBack.has_value()); });
        if (done.get_future().get()) break;
        std::this_thread::sleep_for(100ms);
    }
    net::post(io, [&] {
        measuring = false;
        size_t waiting = 0;
        for (auto& [k, ok] : node0PhoneOk) waiting += !ok;
        if (waiting) std::printf("%zu phones of node 0's devices got no answer since the kill\n", waiting);
        std::printf("node 0 killed under load: its %zu devices registered again after %s ms (agent retry 5 s); "
                    "phones of its devices answered again after %.0f ms; %zu offers ended with an error, %zu hung, "
                    "%zu answered, offers after the kill p99 %.3f ms\n",
                    devices / 3, back ? std::to_string(long(*back)).c_str() : "(not all)",
                    allBack ? ms(*allBack - killedAt) : -1.0, stats.errors, stats.hung, stats.answered,
                    percentile(stats.latencies, 0.99));
        io.stop();
    });
    loop.join();
    for (const auto& holder : holders) ::kill(holder.pid, SIGKILL);
    return 0;
}
