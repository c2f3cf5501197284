// A 50 MiB file down and up through a paired LAN connection (download pieces; upload pieces of the
// size the phone sends), beside the floor: the same file over plain HTTP from a Beast server in
// this process, driven by a client on the same loopback. The messages to send are made before the
// clock starts and replies are only counted, so the client is not what is measured. With
// QUORBIT_BENCH_BASELINE naming an older agent binary, that one is measured too. Figures are MiB/s
// of file bytes; scripts/bench.d/files.sh runs this on the bare loopback and on a shaped one.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "agent_process.hpp"
#include "core/base64.hpp"
#include "ws_client.hpp"

namespace {

using namespace quorbit::test;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

constexpr std::size_t kFileSize = 50 << 20;
constexpr std::size_t kUploadPiece = 131072;  // base64 characters per upload message, as the phone sends

double mebibytesPerSecond(std::chrono::steady_clock::duration took) {
    return double(kFileSize) / (1 << 20) / std::chrono::duration<double>(took).count();
}

const std::string& fileBytes() {
    static const std::string bytes = [] {
        std::string made(kFileSize, '\0');
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<char>((i * 31 + i / 4093) & 0xff);
        return made;
    }();
    return bytes;
}

// A home of its own with the file in it, for each agent run.
struct Home {
    Home() {
        std::filesystem::create_directories(path);
        std::ofstream(path / "big.bin", std::ios::binary) << fileBytes();
    }
    ~Home() { std::filesystem::remove_all(path); }
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("quorbit-bench-" + std::to_string(::getpid()));
};

std::vector<std::string> uploadMessages() {
    std::string text = quorbit::encodeBase64(fileBytes());
    std::size_t total = (text.size() + kUploadPiece - 1) / kUploadPiece;
    std::vector<std::string> messages;
    for (std::size_t index = 0; index < total; ++index)
        messages.push_back(R"({"type":"file_upload_chunk","path":"~/up.bin","index":)" + std::to_string(index) +
                           R"(,"total":)" + std::to_string(total) + R"(,"chunk":")" +
                           text.substr(index * kUploadPiece, kUploadPiece) + R"("})");
    return messages;
}

void measureAgent(benchmark::State& state, std::vector<std::string> launcher) {
    Home home;
    AgentProcess agent({{"HOME", home.path.string()}}, {}, std::move(launcher));
    auto code = agent.waitUntilListening();
    WsClient client;
    client.pair(code);
    const std::size_t pieces = (quorbit::encodeBase64(fileBytes()).size() + 131071) / 131072;
    const auto uploads = uploadMessages();
    double down = 0, up = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        client.sendText(R"({"type":"file_download","path":"~/big.bin"})");
        for (std::size_t i = 0; i < pieces; ++i) {
            if (!client.read(30s)) return state.SkipWithError("download ended early");
        }
        down = mebibytesPerSecond(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        for (const auto& message : uploads) client.sendText(message);
        auto reply = client.read(60s);
        if (!reply || reply->find("upload_result") == std::string::npos) return state.SkipWithError("upload failed");
        up = mebibytesPerSecond(std::chrono::steady_clock::now() - start);
    }
    state.counters["download_MiBps"] = down;
    state.counters["upload_MiBps"] = up;
}

void AgentFiles(benchmark::State& state) { measureAgent(state, {}); }

void BaselineFiles(benchmark::State& state) {
    if (!std::getenv("QUORBIT_BENCH_BASELINE")) return state.SkipWithError("QUORBIT_BENCH_BASELINE not set");
    // The launcher execs the older binary in place of ours.
    measureAgent(state, {"sh", "-c", R"(exec "$QUORBIT_BENCH_BASELINE")"});
}

// The floor: GET answers the file, PUT takes one; one connection, on a thread of its own.
class HttpPeer {
public:
    HttpPeer() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            net::ip::tcp::socket socket(io_);
            acceptor_.accept(socket);
            beast::flat_buffer buffer;
            beast::error_code ec;
            while (!ec) {
                http::request_parser<http::string_body> parser;
                parser.body_limit(kFileSize * 2);
                http::read(socket, buffer, parser, ec);
                if (ec) break;
                http::response<http::string_body> response{http::status::ok, 11};
                if (parser.get().method() == http::verb::get) response.body() = fileBytes();
                response.prepare_payload();
                http::write(socket, response, ec);
            }
        });
    }
    ~HttpPeer() { thread_.join(); }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    net::io_context io_;
    net::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

void PlainHttpFiles(benchmark::State& state) {
    HttpPeer peer;
    net::io_context io;
    net::ip::tcp::socket socket(io);
    socket.connect({net::ip::make_address("127.0.0.1"), peer.port()});
    beast::flat_buffer buffer;
    double down = 0, up = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        http::request<http::empty_body> get{http::verb::get, "/big.bin", 11};
        http::write(socket, get);
        http::response_parser<http::string_body> got;
        got.body_limit(kFileSize * 2);
        http::read(socket, buffer, got);
        down = mebibytesPerSecond(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        http::request<http::string_body> put{http::verb::put, "/up.bin", 11, fileBytes()};
        put.prepare_payload();
        http::write(socket, put);
        http::response<http::string_body> answer;
        http::read(socket, buffer, answer);
        up = mebibytesPerSecond(std::chrono::steady_clock::now() - start);
    }
    beast::error_code ec;
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ec);
    state.counters["download_MiBps"] = down;
    state.counters["upload_MiBps"] = up;
}

BENCHMARK(AgentFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BaselineFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PlainHttpFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
