// Round trip of {"type":"os"} on one paired LAN connection, plain and sealed, beside the floor: a minimal Beast
// WebSocket echo server in this process, driven by the same client. With QUORBIT_BENCH_BASELINE
// naming an older agent binary, that one is measured too.
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "agent_process.hpp"
#include "ws_client.hpp"

namespace {

using namespace quorbit::test;
namespace beast = boost::beast;
namespace net = boost::asio;

constexpr int kRequests = 10000;

void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void roundTrips(benchmark::State& state, WsClient& client, const std::string& request) {
    std::vector<double> micros;
    micros.reserve(kRequests);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        client.sendText(request);
        auto reply = client.read();
        if (!reply) {
            state.SkipWithError("no reply");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, micros);
}

void AgentOsRoundTrip(benchmark::State& state) {
    AgentProcess agent;
    auto code = agent.waitUntilListening();
    WsClient client;
    client.pair(code);
    roundTrips(state, client, R"({"type":"os"})");
}

// The same, paired as the browser page pairs: every request and reply sealed.
void AgentSealedOsRoundTrip(benchmark::State& state) {
    AgentProcess agent;
    auto code = agent.waitUntilListening();
    WsClient client;
    if (!client.pairSealed(code)) {
        state.SkipWithError("sealed pairing failed");
        return;
    }
    roundTrips(state, client, R"({"type":"os"})");
}

void BaselineOsRoundTrip(benchmark::State& state) {
    if (!std::getenv("QUORBIT_BENCH_BASELINE")) {
        state.SkipWithError("QUORBIT_BENCH_BASELINE not set");
        return;
    }
    // The launcher execs the older binary in place of ours.
    AgentProcess agent({}, {}, {"sh", "-c", R"(exec "$QUORBIT_BENCH_BASELINE")"});
    auto code = agent.waitUntilListening();
    WsClient client;
    client.pair(code);
    roundTrips(state, client, R"({"type":"os"})");
}

// The floor: accept, then echo every message, on an I/O thread like the agent's.
class EchoServer {
public:
    EchoServer() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            net::ip::tcp::socket socket(io_);
            acceptor_.accept(socket);
            beast::websocket::stream<net::ip::tcp::socket> ws(std::move(socket));
            ws.accept();
            beast::flat_buffer buffer;
            beast::error_code ec;
            while (!ec) {
                ws.read(buffer, ec);
                if (ec) break;
                ws.text(true);
                ws.write(buffer.data(), ec);
                buffer.consume(buffer.size());
            }
        });
    }
    ~EchoServer() { thread_.join(); }
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

private:
    net::io_context io_;
    net::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

void BeastEchoRoundTrip(benchmark::State& state) {
    EchoServer server;
    WsClient client("127.0.0.1", "/", server.port());
    roundTrips(state, client, R"({"type":"os"})");
    client.close();
}

BENCHMARK(AgentOsRoundTrip)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AgentSealedOsRoundTrip)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BaselineOsRoundTrip)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BeastEchoRoundTrip)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
