// Terminal streaming over WebSocket, ours beside a peer terminal server running the same shell:
// output throughput of a flood, keystroke echo latency, and how fast Ctrl-C stops a flood.
// QUORBIT_BENCH_CODE: the agent's pairing code (agent on 127.0.0.1:6969).
// QUORBIT_BENCH_PEER_PORT: the peer's port (terminado protocol: ["stdin", text] / ["stdout", text]).
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json.hpp"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The payload of one output message, unescaped (the output is ASCII, so \uXXXX is one byte).
std::string outputText(const std::string& message) {
    static const std::string ours = R"("data":")";
    static const std::string peer = R"(["stdout", ")";
    size_t start = message.find(ours);
    if (start != std::string::npos && message.find(R"("type":"pty_output")") != std::string::npos) start += ours.size();
    else if (message.starts_with(peer)) start = peer.size();
    else return {};
    std::string text;
    for (size_t i = start; i < message.size() && message[i] != '"'; ++i) {
        if (message[i] != '\\') {
            text.push_back(message[i]);
            continue;
        }
        char escaped = message[++i];
        text.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 'u' ? '?' : escaped);
        if (escaped == 'u') i += 4;
    }
    return text;
}

// One terminal over a WebSocket. A reader thread queues output text with its arrival time.
class Terminal {
public:
    enum class Kind { Quorbit, Peer };

    explicit Terminal(Kind kind) : kind_(kind) {
        boost::asio::ip::tcp::resolver resolver(io_);
        std::string port = kind == Kind::Quorbit ? "6969" : env("QUORBIT_BENCH_PEER_PORT", "8765");
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", port));
        ws_.handshake("127.0.0.1:" + port, kind == Kind::Quorbit ? "/" : "/websocket");
        ws_.text(true);
        if (kind == Kind::Quorbit) {
            write(quorbit::encodeJson(quorbit::JsonMap{{"type", "auth"}, {"code", env("QUORBIT_BENCH_CODE")}}));
            write(R"({"type":"pty_create","session_id":"bench","cols":120,"rows":40})");
        }
        reader_ = std::thread([this] { readLoop(); });
    }
    ~Terminal() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        reader_.join();
    }

    void type(const std::string& text) {
        if (kind_ == Kind::Quorbit)
            write(quorbit::encodeJson(quorbit::JsonMap{{"type", "pty_input"}, {"session_id", "bench"}, {"data", text}}));
        else
            write(quorbit::encodeJson(quorbit::JsonList{"stdin", text}));
    }

    // Waits until `marker` has arrived; returns the output bytes consumed and the arrival time.
    std::pair<size_t, Clock::time_point> waitFor(const std::string& marker, std::chrono::seconds limit = 120s) {
        size_t bytes = 0;
        std::string tail;
        auto deadline = Clock::now() + limit;
        while (auto chunk = next(deadline)) {
            bytes += chunk->text.size();
            tail += chunk->text;
            if (tail.find(marker) != std::string::npos) return {bytes, chunk->at};
            if (tail.size() > 256) tail.erase(0, tail.size() - 256);
        }
        throw std::runtime_error("marker not seen: " + marker);
    }

    // Output until nothing arrives for `quiet`; returns the arrival time of the last chunk.
    Clock::time_point lastOutputBefore(std::chrono::milliseconds quiet) {
        auto last = Clock::now();
        while (auto chunk = next(Clock::now() + quiet)) last = chunk->at;
        return last;
    }

private:
    struct Chunk {
        std::string text;
        Clock::time_point at;
    };

    void write(const std::string& text) {
        std::lock_guard lock(writeMu_);
        ws_.write(boost::asio::buffer(text));
    }

    void readLoop() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        while (!ws_.read(buffer, ec)) {
            std::string text = outputText(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            if (text.empty()) continue;
            std::lock_guard lock(mu_);
            queue_.push_back({std::move(text), Clock::now()});
            arrived_.notify_one();
        }
        std::lock_guard lock(mu_);
        ended_ = true;
        arrived_.notify_one();
    }

    std::optional<Chunk> next(Clock::time_point deadline) {
        std::unique_lock lock(mu_);
        if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty() || ended_; })) return std::nullopt;
        if (queue_.empty()) return std::nullopt;
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        return chunk;
    }

    Kind kind_;
    boost::asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
    std::mutex writeMu_;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable arrived_;
    std::deque<Chunk> queue_;
    bool ended_ = false;
};

// The shell is ready once it has run a first command.
void settle(Terminal& terminal) {
    terminal.type("stty -echoctl; PS1='$ '; echo READY-$((40+2))\n");
    terminal.waitFor("READY-42");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Throughput(benchmark::State& state, Terminal::Kind kind) {
    std::string megabytes = env("QUORBIT_BENCH_FLOOD_MB", "200");
    for (auto _ : state) {
        Terminal terminal(kind);
        settle(terminal);
        auto start = Clock::now();
        terminal.type("head -c " + megabytes + "M /dev/zero | base64; echo FLOOD-$((1+1))-END\n");
        auto [bytes, end] = terminal.waitFor("FLOOD-2-END", 600s);
        state.SetIterationTime(seconds(end - start));
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds(end - start);
    }
}

void EchoLatency(benchmark::State& state, Terminal::Kind kind) {
    constexpr int kKeys = 300;
    for (auto _ : state) {
        Terminal terminal(kind);
        settle(terminal);
        std::vector<double> micros;
        for (int i = 0; i < kKeys; ++i) {
            std::string key(1, static_cast<char>('a' + i % 26));
            auto start = Clock::now();
            terminal.type(key);
            auto [bytes, at] = terminal.waitFor(key, 10s);
            micros.push_back(seconds(at - start) * 1e6);
            if (i % 40 == 39) {  // keep the line short: erase it and wait for the prompt's redraw
                terminal.type("\x15echo LINE-$((7*6))\n");
                terminal.waitFor("LINE-42");
            }
        }
        std::sort(micros.begin(), micros.end());
        double total = 0;
        for (double m : micros) total += m;
        state.SetIterationTime(total / 1e6);
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}

// Time from Ctrl-C until the last output of a flood arrives.
void CtrlCStopsFlood(benchmark::State& state, Terminal::Kind kind) {
    for (auto _ : state) {
        Terminal terminal(kind);
        settle(terminal);
        terminal.type("head -c 100000M /dev/zero | base64\n");
        terminal.waitFor("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        std::this_thread::sleep_for(500ms);
        auto interrupt = Clock::now();
        terminal.type("\x03");
        auto last = terminal.lastOutputBefore(2s);
        terminal.type("echo AFTER-$((5*5))\n");
        terminal.waitFor("AFTER-25", 30s);  // the shell is back
        state.SetIterationTime(seconds(last - interrupt));
        state.counters["stop_ms"] = seconds(last - interrupt) * 1e3;
    }
}

}  // namespace

BENCHMARK_CAPTURE(Throughput, quorbit, Terminal::Kind::Quorbit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Throughput, peer, Terminal::Kind::Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EchoLatency, quorbit, Terminal::Kind::Quorbit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EchoLatency, peer, Terminal::Kind::Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CtrlCStopsFlood, quorbit, Terminal::Kind::Quorbit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CtrlCStopsFlood, peer, Terminal::Kind::Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
