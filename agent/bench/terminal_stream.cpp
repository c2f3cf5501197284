// Terminal streaming over WebSocket against one server running /bin/bash: output throughput of
// a flood of 100-column lines with the server's CPU time per MB, keystroke echo latency, and how
// fast Ctrl-C stops a flood. scripts/bench.d/terminal.sh runs it once per server and sets the
// figures side by side.
// QUORBIT_BENCH_KIND: quorbit (our agent on 127.0.0.1:6969, paired with QUORBIT_BENCH_CODE),
//   quorbit-sealed (the same, paired as the browser page pairs: every message sealed),
//   ttyd (path /ws, subprotocol "tty": '0' + bytes both ways) or terminado (["stdin", text] /
//   ["stdout", text] on /websocket).
// QUORBIT_BENCH_PORT: the peer's port. QUORBIT_BENCH_SERVER_PID: the server, for its CPU time.
// QUORBIT_BENCH_FLOOD_MB: megabytes of output in the throughput flood (80).
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json.hpp"
#include "lan/sealed_frames.hpp"
#include "page_handshake.hpp"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

enum class Kind { Quorbit, QuorbitSealed, Ttyd, Terminado };

Kind serverKind() {
    std::string kind = env("QUORBIT_BENCH_KIND", "quorbit");
    if (kind == "quorbit-sealed") return Kind::QuorbitSealed;
    if (kind == "ttyd") return Kind::Ttyd;
    if (kind == "terminado") return Kind::Terminado;
    return Kind::Quorbit;
}

// JSON string contents up to the closing quote, unescaped (the output is ASCII, so \uXXXX is one byte).
std::string unescape(const std::string& message, size_t start) {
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

// The terminal output in one message, or nothing when it carries none.
std::string outputText(Kind kind, const std::string& message) {
    switch (kind) {
        case Kind::Quorbit:
        case Kind::QuorbitSealed: {
            static const std::string key = R"("data":")";
            if (message.find(R"("type":"pty_output")") == std::string::npos) return {};
            size_t start = message.find(key);
            return start == std::string::npos ? std::string() : unescape(message, start + key.size());
        }
        case Kind::Ttyd:
            return message.starts_with('0') ? message.substr(1) : std::string();
        case Kind::Terminado: {
            static const std::string prefix = R"(["stdout", ")";
            return message.starts_with(prefix) ? unescape(message, prefix.size()) : std::string();
        }
    }
    return {};
}

// User plus system CPU time of the server process so far.
double serverCpuSeconds() {
    std::ifstream stat("/proc/" + env("QUORBIT_BENCH_SERVER_PID", "0") + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The run time of the server's live threads so far, in nanoseconds: finer than the clock ticks of
// serverCpuSeconds, for work as small as one keystroke's.
double serverRunNanos() {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + env("QUORBIT_BENCH_SERVER_PID", "0") + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ran = 0;
        if (schedstat >> ran) total += ran;
    }
    return total;
}

// One terminal over a WebSocket, on the calling thread alone: it writes, then runs the socket's loop
// while it waits, so that no hand-off between threads of the client is timed with the server.
class Terminal {
public:
    explicit Terminal(Kind kind) : kind_(kind) {
        boost::asio::ip::tcp::resolver resolver(io_);
        bool ours = kind == Kind::Quorbit || kind == Kind::QuorbitSealed;
        std::string port = ours ? "6969" : env("QUORBIT_BENCH_PORT", "8765");
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", port));
        if (kind == Kind::Ttyd) {
            ws_.set_option(websocket::stream_base::decorator(
                [](websocket::request_type& request) { request.set(beast::http::field::sec_websocket_protocol, "tty"); }));
        }
        ws_.handshake("127.0.0.1:" + port, ours ? "/" : kind == Kind::Ttyd ? "/ws" : "/websocket");
        switch (kind) {
            case Kind::Quorbit:
                ws_.text(true);
                write(quorbit::encodeJson(quorbit::JsonMap{{"type", "auth"}, {"code", env("QUORBIT_BENCH_CODE")}}));
                write(R"({"type":"pty_create","session_id":"bench","cols":120,"rows":40})");
                break;
            case Kind::QuorbitSealed:
                pairSealed(env("QUORBIT_BENCH_CODE"));
                write(R"({"type":"pty_create","session_id":"bench","cols":120,"rows":40})");
                break;
            case Kind::Ttyd:
                ws_.binary(true);
                write(R"({"AuthToken":"","columns":120,"rows":40})");
                break;
            case Kind::Terminado:
                ws_.text(true);
                break;
        }
        readNext();
    }
    ~Terminal() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    void type(const std::string& text) {
        switch (kind_) {
            case Kind::Quorbit:
            case Kind::QuorbitSealed:
                write(quorbit::encodeJson(quorbit::JsonMap{{"type", "pty_input"}, {"session_id", "bench"}, {"data", text}}));
                break;
            case Kind::Ttyd:
                write("0" + text);
                break;
            case Kind::Terminado:
                write(quorbit::encodeJson(quorbit::JsonList{"stdin", text}));
                break;
        }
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

    // Reads and drops output for `span`.
    void drainFor(Clock::duration span) {
        auto deadline = Clock::now() + span;
        while (next(deadline)) {
        }
    }

    // Output until nothing arrives for `quiet`; the arrival time of the last chunk, or nothing
    // when output still flows after `limit`.
    std::optional<Clock::time_point> lastOutputBefore(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
        auto last = Clock::now();
        auto deadline = last + limit;
        while (auto chunk = next(Clock::now() + quiet)) {
            last = chunk->at;
            if (last > deadline) return std::nullopt;
        }
        return last;
    }

private:
    struct Chunk {
        std::string text;
        Clock::time_point at;
    };

    // Before the reader runs; the welcome is the first sealed message.
    void pairSealed(const std::string& code) {
        quorbit::test::PageHandshake handshake(code);
        ws_.text(true);
        write(handshake.hello());
        auto answer = handshake.answer(readNow());
        if (!answer || !answer->agentProved) throw std::runtime_error("the agent did not pair");
        write(answer->confirm);
        sealer_ = std::make_unique<quorbit::FrameSealer>(answer->toAgent);
        opener_ = std::make_unique<quorbit::FrameOpener>(answer->fromAgent);
        ws_.binary(true);
        if (!opener_->open(readNow())) throw std::runtime_error("no sealed welcome");
    }

    std::string readNow() {
        ws_.read(buffer_);
        std::string message = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        return message;
    }

    // Before reading starts, directly; after that beside the pending read, output taken meanwhile
    // queued.
    void write(const std::string& plain) {
        const std::string text = sealer_ ? sealer_->seal(quorbit::Frame::Text, plain) : plain;
        if (!reading_) {
            ws_.write(boost::asio::buffer(text));
            return;
        }
        bool written = false;
        ws_.async_write(boost::asio::buffer(text), [&](beast::error_code, size_t) { written = true; });
        auto deadline = Clock::now() + 30s;
        while (!written && io_.run_one_until(deadline) != 0) {
        }
        if (!written) throw std::runtime_error("a write did not finish");
    }

    void readNext() {
        reading_ = true;
        ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
            if (ec) {
                ended_ = true;
                return;
            }
            std::string message = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            if (opener_) {
                auto opened = opener_->open(message);
                message = opened ? std::move(opened->bytes) : std::string();
            }
            std::string text = outputText(kind_, message);
            if (!text.empty()) queue_.push_back({std::move(text), Clock::now()});
            readNext();
        });
    }

    std::optional<Chunk> next(Clock::time_point deadline) {
        while (queue_.empty() && !ended_ && io_.run_one_until(deadline) != 0) {
        }
        if (queue_.empty()) return std::nullopt;
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        return chunk;
    }

    Kind kind_;
    std::unique_ptr<quorbit::FrameSealer> sealer_;
    std::unique_ptr<quorbit::FrameOpener> opener_;
    boost::asio::io_context io_{1};
    websocket::stream<beast::tcp_stream> ws_{io_};
    beast::flat_buffer buffer_;
    bool reading_ = false;
    std::deque<Chunk> queue_;
    bool ended_ = false;
};

// The shell is ready once it has run a first command.
void settle(Terminal& terminal) {
    terminal.type("stty -echoctl; PS1='$ '; echo READY-$((40+2))\n");
    terminal.waitFor("READY-42");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A line of 100 columns: 99 digits and the line's end.
const std::string kFloodLine = "yes \"$(printf %099d 0)\"";

void Throughput(benchmark::State& state) {
    long megabytes = std::stol(env("QUORBIT_BENCH_FLOOD_MB", "80"));
    for (auto _ : state) {
        Terminal terminal(serverKind());
        settle(terminal);
        auto start = Clock::now();
        double cpuBefore = serverCpuSeconds();
        terminal.type(kFloodLine + " | head -c " + std::to_string(megabytes * 1000000) + "; echo FLOOD-$((1+1))-END\n");
        auto [bytes, end] = terminal.waitFor("FLOOD-2-END", 600s);
        double cpu = serverCpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds(end - start));
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds(end - start);
        state.counters["cpu_ms_per_MB"] = cpu * 1e3 / (static_cast<double>(bytes) / 1e6);
    }
}

void EchoLatency(benchmark::State& state) {
    constexpr int kKeys = 1000;
    for (auto _ : state) {
        Terminal terminal(serverKind());
        settle(terminal);
        std::vector<double> micros;
        // The server's CPU is counted from the 100th key on: work a connection starts, such as
        // the owner lookup of a loopback peer, is done by then.
        constexpr int kCountedFrom = 100;
        double ranBefore = 0;
        for (int i = 0; i < kKeys; ++i) {
            if (i == kCountedFrom) ranBefore = serverRunNanos();
            std::string key(1, static_cast<char>('a' + i % 26));
            auto start = Clock::now();
            terminal.type(key);
            auto [bytes, at] = terminal.waitFor(key, 10s);
            micros.push_back(seconds(at - start) * 1e6);
            if (i % 40 == 39) {  // keep the line short: erase it and wait for the prompt's redraw
                terminal.type("\x15" "echo LINE-$((7*6))\n");
                terminal.waitFor("LINE-42");
            }
        }
        // The server's own work per keystroke and its echo (the line redraws included).
        state.counters["cpu_us_per_key"] = (serverRunNanos() - ranBefore) / 1e3 / (kKeys - kCountedFrom);
        std::sort(micros.begin(), micros.end());
        double total = 0;
        for (double m : micros) total += m;
        state.SetIterationTime(total / 1e6);
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}

constexpr std::chrono::seconds kStopLimit{30};

// Time from Ctrl-C until the last output of a flood arrives.
void CtrlCStopsFlood(benchmark::State& state) {
    for (auto _ : state) {
        Terminal terminal(serverKind());
        settle(terminal);
        terminal.type(kFloodLine + "\n");
        terminal.waitFor(std::string(80, '0'));
        terminal.drainFor(500ms);
        auto interrupt = Clock::now();
        terminal.type("\x03");
        auto last = terminal.lastOutputBefore(2s, kStopLimit);
        if (!last) {  // reported as the limit; the output had not stopped by then
            state.SetIterationTime(seconds(kStopLimit));
            state.counters["stop_ms"] = seconds(kStopLimit) * 1e3;
            state.counters["stopped"] = 0;
            continue;
        }
        terminal.type("echo AFTER-$((5*5))\n");
        terminal.waitFor("AFTER-25", 30s);  // the shell is back
        state.SetIterationTime(seconds(*last - interrupt));
        state.counters["stop_ms"] = seconds(*last - interrupt) * 1e3;
        state.counters["stopped"] = 1;
    }
}

}  // namespace

BENCHMARK(Throughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EchoLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CtrlCStopsFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
