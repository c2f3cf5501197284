// Per-frame wall time and CPU of the two captures on the test X server (1920x1080): the median
// over 200 frames each, and what a 10 fps mirror costs of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "core/base64.hpp"
#include "platform/platform.hpp"

namespace {

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Resident memory of the process in KiB.
double residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <quorbit::Result<std::string> (quorbit::Capture::*Capture)()>
void captureFrames(benchmark::State& state) {
    auto adapter = quorbit::makeCapture();
    if (!((*adapter).*Capture)()) {  // opens the connection outside the measurement
        state.SkipWithError("capture failed: no X server?");
        return;
    }
    std::vector<double> wall, cpu;
    wall.reserve(static_cast<std::size_t>(state.max_iterations));
    cpu.reserve(static_cast<std::size_t>(state.max_iterations));
    double jpegBytes = 0, residentBefore = residentKiB();
    for (auto _ : state) {
        auto startWall = std::chrono::steady_clock::now();
        double startCpu = threadCpuSeconds();
        auto text = ((*adapter).*Capture)();
        cpu.push_back(threadCpuSeconds() - startCpu);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count());
        if (!text) {
            state.SkipWithError(text.error().message.c_str());
            return;
        }
        jpegBytes += static_cast<double>(text->size()) * 3 / 4;
        benchmark::DoNotOptimize(text);
    }
    double medianCpu = median(cpu);
    state.counters["wall_ms"] = median(wall) * 1e3;
    state.counters["cpu_ms"] = medianCpu * 1e3;
    state.counters["frames_per_cpu_s"] = 1 / medianCpu;
    state.counters["core_at_10fps_%"] = medianCpu * 10 * 100;
    state.counters["jpeg_KiB"] = jpegBytes / static_cast<double>(cpu.size()) / 1024;
    state.counters["rss_growth_KiB"] = residentKiB() - residentBefore;  // flat: buffers are reused
}

BENCHMARK(captureFrames<&quorbit::Capture::CaptureScreenMirrorFrame>)
    ->Name("CaptureScreenMirrorFrame_960_q45")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(captureFrames<&quorbit::Capture::CaptureScreenshot>)
    ->Name("CaptureScreenshot_1280_q75")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
