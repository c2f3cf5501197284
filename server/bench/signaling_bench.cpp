// quorbit-server on this machine beside a bare Beast WebSocket echo over the same TLS, as the floor:
//  - idle device sockets held: connected, registered and pinged, and the resident memory they take;
//  - offer to answer relayed from phone sockets to device sockets at 1,000 offers/s: p50 and p99;
//  - sign-ins per second with the server's default Argon2id parameters.
// Usage: bench_server [idle devices, default 20000]. `bench_server echo CERT KEY` is the floor's
// server, which the bench starts itself.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <sys/resource.h>

#include "child_process.hpp"

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quorbit::test::ChildProcess;
using quorbit::test::TempDir;

namespace {

using WsStream = websocket::stream<ssl::stream<beast::tcp_stream>>;

// One client WebSocket over TLS: connects, then reads until it ends, handing each message on.
struct Socket : std::enable_shared_from_this<Socket> {
    Socket(net::io_context& io, ssl::context& tls) : ws(io, tls) {}

    void start(tcp::endpoint at, std::string target, std::function<void(bool)> done) {
        beast::get_lowest_layer(ws).expires_after(60s);
        beast::get_lowest_layer(ws).async_connect(at, [self = shared_from_this(), target, done](beast::error_code ec) {
            if (ec) return done(false);
            self->ws.next_layer().async_handshake(ssl::stream_base::client, [self, target, done](beast::error_code ec) {
                if (ec) return done(false);
                self->ws.async_handshake("127.0.0.1", target, [self, done](beast::error_code ec) {
                    if (ec) return done(false);
                    beast::get_lowest_layer(self->ws).expires_never();
                    self->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                    self->ws.control_callback([self = self.get()](websocket::frame_type kind, beast::string_view) {
                        if (kind == websocket::frame_type::ping) ++self->pings;
                    });
                    self->open = true;
                    self->read();
                    done(true);
                });
            });
        });
    }

    void read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                self->open = false;
                return;
            }
            auto text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            if (self->onMessage) self->onMessage(text);
            self->read();
        });
    }

    // One write at a time; the bench never has more than a few waiting.
    void send(std::string text) {
        queue.push_back(std::move(text));
        if (queue.size() == 1) writeNext();
    }
    void writeNext() {
        ws.async_write(net::buffer(queue.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->queue.erase(self->queue.begin());
            if (!ec && !self->queue.empty()) self->writeNext();
        });
    }

    WsStream ws;
    beast::flat_buffer buffer;
    std::vector<std::string> queue;
    std::function<void(const std::string&)> onMessage;
    int index = 0;  // among the sockets connectMany made
    bool open = false;
    int pings = 0;
};

// Connects `count` sockets at most `inFlight` at a time; `target(i)` names each one's path.
std::vector<std::shared_ptr<Socket>> connectMany(net::io_context& io, ssl::context& tls, tcp::endpoint at, int count,
                                                 std::function<std::string(int)> target,
                                                 std::function<void(Socket&, int)> prepare = {}) {
    std::vector<std::shared_ptr<Socket>> sockets;
    int next = 0, finished = 0;
    std::function<void()> launch = [&] {
        if (next >= count) return;
        int index = next++;
        auto socket = std::make_shared<Socket>(io, tls);
        socket->index = index;
        if (prepare) prepare(*socket, index);
        sockets.push_back(socket);
        socket->start(at, target(index), [&](bool) {
            ++finished;
            launch();
        });
    };
    for (int i = 0; i < 256; ++i) launch();
    while (finished < count) io.run_one();
    return sockets;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

// Runs the io_context for `span`, then hands back.
void runFor(net::io_context& io, Clock::duration span) {
    io.restart();
    io.run_for(span);
}

struct Percentiles {
    double p50, p99;
    size_t samples;
};

Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100], values.size()};
}

// Every client sends one message each 200 ms, spread so that all of them make 1,000/s; `roundTrip`
// sends through the peer under test and calls back when the reply arrives.
Percentiles paced(net::io_context& io, std::vector<std::shared_ptr<Socket>>& clients,
                  std::function<void(Socket&, std::function<void()>)> roundTrip, std::chrono::seconds span) {
    std::vector<double> latencies;
    auto measureFrom = Clock::now() + 1s, end = Clock::now() + 1s + span;
    std::vector<std::unique_ptr<net::steady_timer>> timers;
    auto period = 1000ms * int(clients.size()) / 1000;
    for (size_t i = 0; i < clients.size(); ++i) {
        auto timer = std::make_unique<net::steady_timer>(io, Clock::now() + period * int(i) / int(clients.size()));
        auto tick = std::make_shared<std::function<void(beast::error_code)>>();
        *tick = [&, i, tick, t = timer.get()](beast::error_code ec) {
            if (ec || Clock::now() > end) return;
            auto sent = Clock::now();
            roundTrip(*clients[i], [&, sent] {
                if (sent >= measureFrom && sent <= end)
                    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            });
            t->expires_at(t->expiry() + period);
            t->async_wait(*tick);
        };
        timer->async_wait(*tick);
        timers.push_back(std::move(timer));
    }
    runFor(io, span + 2s);
    return percentiles(std::move(latencies));
}

// The floor: accept, then echo every message back.
int echoServer(const std::string& cert, const std::string& key) {
    net::io_context io;
    ssl::context tls(ssl::context::tls_server);
    tls.use_certificate_chain_file(cert);
    tls.use_private_key_file(key, ssl::context::pem);
    SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::printf("echo listening on %u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    struct Peer : std::enable_shared_from_this<Peer> {
        Peer(tcp::socket socket, ssl::context& tls) : ws(beast::tcp_stream(std::move(socket)), tls) {}
        void run() {
            ws.next_layer().async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return;
                self->ws.async_accept([self](beast::error_code ec) {
                    if (!ec) self->read();
                });
            });
        }
        void read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return;
                self->ws.async_write(self->buffer.data(), [self](beast::error_code ec, size_t) {
                    self->buffer.consume(self->buffer.size());
                    if (!ec) self->read();
                });
            });
        }
        WsStream ws;
        beast::flat_buffer buffer;
    };
    std::function<void()> accept = [&] {
        acceptor.async_accept(net::make_strand(io), [&](beast::error_code ec, tcp::socket socket) {
            if (!ec) std::make_shared<Peer>(std::move(socket), tls)->run();
            accept();
        });
    };
    accept();
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < std::max(2u, std::thread::hardware_concurrency()); ++i) threads.emplace_back([&] { io.run(); });
    io.run();
    for (auto& thread : threads) thread.join();
    return 0;
}

// A child whose output goes to a file (the server logs a line per device: a pipe would fill).
struct Background {
    Background(const std::vector<std::string>& argv, const std::string& log) {
        std::string command = "exec";
        for (size_t i = 0; i < argv.size(); ++i) command += fmt::format(" \"${}\"", i + 1);
        std::vector<std::string> shell{"/bin/sh", "-c", command + " >" + log + " 2>&1", "sh"};
        shell.insert(shell.end(), argv.begin(), argv.end());
        process = std::make_unique<ChildProcess>(shell);
        for (int i = 0; i < 300 && port == 0; ++i) {
            std::this_thread::sleep_for(50ms);
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("echo listening on ")) port = (unsigned short)std::stoi(line.substr(18));
                else if (line.find("listening on https://") != std::string::npos)
                    port = (unsigned short)std::stoi(line.substr(line.rfind(':') + 1));
            }
        }
        if (port == 0) throw std::runtime_error("did not start: " + argv.front());
    }
    std::unique_ptr<ChildProcess> process;
    unsigned short port = 0;
};

// POSTs JSON over one kept-alive TLS connection; the status of each answer.
struct HttpsClient {
    HttpsClient(ssl::context& tls, unsigned short port) : stream(io, tls) {
        beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        stream.handshake(ssl::stream_base::client);
    }
    std::pair<int, std::string> post(const std::string& target, const std::string& body) {
        http::request<http::string_body> request(http::verb::post, target, 11);
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return {response.result_int(), response.body()};
    }
    net::io_context io;
    ssl::stream<beast::tcp_stream> stream;
};

// Raises the open-file limit for the bench and the servers it starts (as far as this machine lets
// a process: above the hard limit needs CAP_SYS_RESOURCE); the limit in force.
long raiseFileLimit() {
    rlimit limit{200000, 200000};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("open files allowed (the bench and its servers): %lu\n", (unsigned long)limit.rlim_cur);
    return long(limit.rlim_cur);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "echo") return echoServer(argv[2], argv[3]);
    int idle = argc > 1 ? std::stoi(argv[1]) : 20000;
    // Each idle device is one descriptor here and one in the server, beside a few dozen others.
    if (long files = raiseFileLimit(); idle > files - 100) {
        idle = int(files - 100);
        std::printf("idle devices held to %d by the open-file limit\n", idle);
    }
    std::string serverBinary = (std::filesystem::path(argv[0]).parent_path() / "quorbit-server").string();

    TempDir dir;
    ChildProcess init({"/bin/sh", "-c", "exec \"$0\" --init \"$1\" --listen 127.0.0.1:0 >/dev/null 2>&1", serverBinary,
                       dir / "srv"});
    init.waitForExit(60s);
    Background server({serverBinary, "--config", dir / "srv/server.conf"}, dir / "server.log");
    Background echo({std::filesystem::read_symlink("/proc/self/exe").string(), "echo", dir / "srv/cert.pem", dir / "srv/key.pem"}, dir / "echo.log");
    auto serverPid = server.process->pid(), echoPid = echo.process->pid();

    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(dir / "srv/cert.pem");
    tls.set_verify_mode(ssl::verify_peer);
    auto at = [](unsigned short port) { return tcp::endpoint(net::ip::make_address("127.0.0.1"), port); };

    // Sign-ins: as many clients as the server has hashing threads, and two more.
    std::string credentials = R"({"email":"bench@example.com","password":"a long bench password"})";
    std::string token;
    {
        HttpsClient client(tls, server.port);
        auto [status, body] = client.post("/auth/v1/signup", credentials);
        if (status != 200) throw std::runtime_error("sign-up: " + body);
        token = std::string(boost::json::parse(body).at("access_token").as_string());
    }
    std::atomic<int> signIns{0}, refused{0};
    auto signInsEnd = Clock::now() + 10s;
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            HttpsClient client(tls, server.port);
            while (Clock::now() < signInsEnd)
                (client.post("/auth/v1/token?grant_type=password", credentials).first == 200 ? signIns : refused)++;
        });
    for (auto& thread : clients) thread.join();
    std::printf("sign-ins: %.1f/s over 10 s from 4 clients (Argon2id: 2 passes over 19 MiB, 2 hashing threads), %d refused\n",
                signIns / 10.0, refused.load());

    // Offer to answer: 200 phone and device pairs of one account, each phone one offer every 200 ms.
    {
        net::io_context io;
        const int pairs = 200;
        auto devices = connectMany(io, tls, at(server.port), pairs, [&](int i) {
            return fmt::format("/ws/device?device_id=relay-{}&token={}&name=bench&platform=linux", i, token);
        }, [](Socket& device, int) {
            device.onMessage = [&device](const std::string& text) {
                if (text.find(R"("type":"offer")") != std::string::npos)
                    device.send(R"({"type":"answer","sdp":{"type":"answer","sdp":"v=0 answer"}})");
            };
        });
        runFor(io, 500ms);
        auto phones = connectMany(io, tls, at(server.port), pairs, [&](int i) {
            return fmt::format("/ws/phone?device_id=relay-{}&token={}&name=bench", i, token);
        });
        std::vector<std::function<void()>> waiting(pairs);
        for (int i = 0; i < pairs; ++i)
            phones[i]->onMessage = [&waiting, i](const std::string& text) {
                if (text.find(R"("type":"answer")") != std::string::npos && waiting[i]) std::exchange(waiting[i], {})();
            };
        runFor(io, 500ms);
        auto relay = paced(io, phones, [&](Socket& phone, std::function<void()> done) {
            waiting[phone.index] = std::move(done);
            phone.send(R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 offer"}})");
        }, 10s);

        auto echoes = connectMany(io, tls, at(echo.port), pairs, [](int) { return std::string("/"); });
        std::vector<std::function<void()>> echoWaiting(pairs);
        for (int i = 0; i < pairs; ++i)
            echoes[i]->onMessage = [&echoWaiting, i](const std::string&) {
                if (echoWaiting[i]) std::exchange(echoWaiting[i], {})();
            };
        auto floor = paced(io, echoes, [&](Socket& client, std::function<void()> done) {
            echoWaiting[client.index] = std::move(done);
            client.send(R"({"type":"offer","sdp":{"type":"offer","sdp":"v=0 offer"}})");
        }, 10s);
        std::printf("offer to answer through the server at 1000/s: p50 %.0f us, p99 %.0f us (%zu offers)\n", relay.p50,
                    relay.p99, relay.samples);
        std::printf("echo floor at 1000/s:                     p50 %.0f us, p99 %.0f us (%zu messages)\n", floor.p50,
                    floor.p99, floor.samples);
        std::printf("ratio to the floor: p50 %.2f, p99 %.2f\n", relay.p50 / floor.p50, relay.p99 / floor.p99);
    }

    // Idle devices: connected, registered, held over a ping; the server's memory per device.
    {
        net::io_context io;
        long before = residentKiB(serverPid);
        int registered = 0;
        auto started = Clock::now();
        auto devices = connectMany(io, tls, at(server.port), idle, [&](int i) {
            return fmt::format("/ws/device?device_id=idle-{}&token={}&name=bench&platform=linux", i, token);
        }, [&](Socket& device, int) {
            device.onMessage = [&](const std::string& text) {
                if (text.find(R"("type":"registered")") != std::string::npos) ++registered;
            };
        });
        auto connectSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        runFor(io, 25s);  // longer than the ping period
        long after = residentKiB(serverPid);
        int open = 0, pinged = 0;
        for (auto& device : devices) {
            open += device->open;
            pinged += device->pings > 0;
        }
        std::printf("idle devices: %d asked, %d registered, %d open and %d pinged after 25 s (connected in %.0f s)\n",
                    idle, registered, open, pinged, connectSeconds);
        std::printf("server memory: %.1f MiB before, %.1f MiB held, %.1f KiB per device (%.1f MiB per thousand)\n",
                    before / 1024.0, after / 1024.0, double(after - before) / std::max(open, 1),
                    double(after - before) / std::max(open, 1) * 1000 / 1024);
    }
    {
        net::io_context io;
        long before = residentKiB(echoPid);
        auto echoes = connectMany(io, tls, at(echo.port), idle, [](int) { return std::string("/"); });
        runFor(io, 2s);
        long after = residentKiB(echoPid);
        int open = 0;
        for (auto& socket : echoes) open += socket->open;
        std::printf("echo floor: %d idle sockets open, %.1f KiB per socket\n", open,
                    double(after - before) / std::max(open, 1));
    }
    return 0;
}
