// The agent's threads and resident memory idle, then with 200 paired phones sending {"type":"os"}
// for 30 s: messages per second, round-trip p99, and the most threads and memory seen meanwhile.
// With QUORBIT_BENCH_BASELINE naming an older agent binary, that one is measured too. Pairing is
// throttled to a few attempts a second, so connecting the phones takes most of a minute.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent_process.hpp"
#include "ws_client.hpp"

namespace {

using namespace quorbit::test;
using Clock = std::chrono::steady_clock;

constexpr int kPhones = 200;
constexpr int kClientThreads = 8;  // each drives kPhones / kClientThreads phones in turn
constexpr auto kLoad = std::chrono::seconds(30);

struct ProcessFigures {
    double threads = 0;
    double rssMiB = 0;
};

ProcessFigures figuresOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    ProcessFigures figures;
    std::string key;
    while (status >> key) {
        if (key == "Threads:") status >> figures.threads;
        else if (key == "VmRSS:") {
            status >> figures.rssMiB;
            figures.rssMiB /= 1024;
        }
    }
    return figures;
}

std::unique_ptr<WsClient> pairedPhone(const std::string& code) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto phone = std::make_unique<WsClient>();
        auto reply = phone->pair(code);
        if (reply && reply->find("\"success\":true") != std::string::npos) return phone;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pairing throttle said no
    }
    return nullptr;
}

void measure(benchmark::State& state, std::vector<std::string> launcher) {
    AgentProcess agent({}, {}, std::move(launcher));
    auto code = agent.waitUntilListening();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto idle = figuresOf(agent.pid());

    // Phones that pair early send now and then, or the agent would close them as idle.
    std::vector<std::unique_ptr<WsClient>> phones;
    auto lastSent = Clock::now();
    for (int i = 0; i < kPhones; ++i) {
        auto phone = pairedPhone(code);
        if (!phone) return state.SkipWithError("a phone could not pair");
        phones.push_back(std::move(phone));
        if (Clock::now() - lastSent < std::chrono::seconds(5)) continue;
        for (auto& early : phones) {
            early->sendText(R"({"type":"os"})");
            if (!early->read()) return state.SkipWithError("an early phone was closed");
        }
        lastSent = Clock::now();
    }
    auto paired = figuresOf(agent.pid());

    for (auto _ : state) {
        std::atomic<bool> failed = false;
        std::vector<std::vector<double>> micros(kClientThreads);
        std::vector<std::thread> clients;
        auto end = Clock::now() + kLoad;
        for (int t = 0; t < kClientThreads; ++t) {
            clients.emplace_back([&, t] {
                // Every phone of this thread sends, then every reply is read: all of them have a
                // request in flight at once.
                std::vector<Clock::time_point> sent(phones.size());
                while (Clock::now() < end && !failed) {
                    for (size_t p = t; p < phones.size(); p += kClientThreads) {
                        sent[p] = Clock::now();
                        phones[p]->sendText(R"({"type":"os"})");
                    }
                    for (size_t p = t; p < phones.size(); p += kClientThreads) {
                        if (!phones[p]->read()) {
                            failed = true;
                            return;
                        }
                        micros[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[p]).count());
                    }
                }
            });
        }
        ProcessFigures most = paired;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            auto now = figuresOf(agent.pid());
            most.threads = std::max(most.threads, now.threads);
            most.rssMiB = std::max(most.rssMiB, now.rssMiB);
        }
        for (auto& client : clients) client.join();
        if (failed) return state.SkipWithError("a phone got no reply");
        std::vector<double> all;
        for (auto& some : micros) all.insert(all.end(), some.begin(), some.end());
        std::sort(all.begin(), all.end());
        state.counters["msgs_per_s"] = double(all.size()) / std::chrono::duration<double>(kLoad).count();
        state.counters["p99_us"] = all.empty() ? 0 : all[all.size() * 99 / 100];
        state.counters["loaded_threads"] = most.threads;
        state.counters["loaded_rss_MiB"] = most.rssMiB;
    }
    state.counters["idle_threads"] = idle.threads;
    state.counters["idle_rss_MiB"] = idle.rssMiB;
    state.counters["paired_threads"] = paired.threads;
}

void AgentManyPhones(benchmark::State& state) { measure(state, {}); }

void BaselineManyPhones(benchmark::State& state) {
    if (!std::getenv("QUORBIT_BENCH_BASELINE")) return state.SkipWithError("QUORBIT_BENCH_BASELINE not set");
    // The launcher execs the older binary in place of ours.
    measure(state, {"sh", "-c", R"(exec "$QUORBIT_BENCH_BASELINE")"});
}

BENCHMARK(AgentManyPhones)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BaselineManyPhones)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
