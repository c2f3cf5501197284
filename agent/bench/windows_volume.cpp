// The volume commands through the Windows agent under Wine, where the level is read and set
// in-process through Core Audio, beside a command that still starts powershell.exe per call
// (get_brightness), played here by the stand-in: the least a process start per command costs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent_process.hpp"
#include "ws_client.hpp"

namespace {

using namespace quorbit::test;

constexpr const char* kWine = "/usr/lib/wine/wine64";

// The path as Windows programs under Wine see it.
std::string windowsPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

void roundTrips(benchmark::State& state, const std::string& request, std::map<std::string, std::string> environment = {}) {
    if (!std::filesystem::exists(QUORBIT_WINDOWS_AGENT_BINARY) || !std::getenv("WINEPREFIX")) {
        state.SkipWithError("no Windows build or Wine prefix");
        return;
    }
    AgentProcess agent(std::move(environment), {}, {kWine, QUORBIT_WINDOWS_AGENT_BINARY});
    auto code = agent.waitUntilListening();
    WsClient client;
    client.pair(code);
    std::vector<double> millis;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        client.sendText(request);
        if (!client.read(30s)) {
            state.SkipWithError("no reply");
            return;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["p90_ms"] = millis[millis.size() * 9 / 10];
}

void CoreAudioGetVolume(benchmark::State& state) { roundTrips(state, R"({"type":"get_volume"})"); }

// Wine refuses the new level (E_NOTIMPL) after the whole path to the endpoint has run: the
// error reply is the round trip.
void CoreAudioSetVolume(benchmark::State& state) { roundTrips(state, R"({"type":"volume","value":40})"); }

void PowerShellStandInGetBrightness(benchmark::State& state) {
    auto standin = std::filesystem::path(QUORBIT_WINDOWS_AGENT_BINARY).parent_path() / "standin";
    roundTrips(state, R"({"type":"get_brightness"})",
               {{"WINEPATH", windowsPath(standin.string())}, {"QUORBIT_STANDIN_OUTPUT", "50"}});
}

}  // namespace

BENCHMARK(CoreAudioGetVolume)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CoreAudioSetVolume)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PowerShellStandInGetBrightness)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
