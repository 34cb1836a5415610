// Times the processor playing each scenario of Scenarios.h at 48 kHz, in blocks of
// 64, 512 and an odd 333 samples. Every run plays a fixed stretch of audio after its
// lead-in and reports, beside the framework's per-block time:
//   xRT          seconds of audio per second of this thread's CPU (real-time factor on one core)
//   cpu_ms/s     CPU milliseconds per second of audio
//   worst_us     the slowest single block, wall clock
//   worst_load   that block's time over the block's own duration (1 = it just made its deadline)
// VANTREL_BENCH_SECONDS scales the stretch of audio (default 1).

#include "Scenarios.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSizes[] = { 64, 512, 333 };

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double secondsScale()
{
    if (const char* text = std::getenv ("VANTREL_BENCH_SECONDS"))
        if (const double v = std::atof (text); v > 0.0)
            return v;
    return 1.0;
}

// Seconds of audio a run measures: less where one second costs many.
double measuredSeconds (const scenarios::Scenario& s)
{
    const bool manyVoices = s.playing == scenarios::Playing::stealing || s.playing == scenarios::Playing::tails;
    double seconds = 2.0;
    if (s.oversamplingChoice >= 4)
        seconds = manyVoices ? 0.1 : 0.25;
    else if (s.oversamplingChoice >= 2)
        seconds = manyVoices ? 0.25 : 0.5;
    else if (manyVoices)
        seconds = 1.0;
    return seconds * secondsScale();
}

void runScenario (benchmark::State& state, const scenarios::Scenario& scenario, int blockSize)
{
    scenarios::Player player (scenario, sampleRate, blockSize);
    player.playLeadIn (blockSize);

    double worst = 0.0;
    int64_t blocks = 0;
    const double cpuStart = threadCpuSeconds();

    for (auto _ : state)
    {
        player.prepareBlock (blockSize);
        const auto t0 = std::chrono::steady_clock::now();
        player.processBlock (blockSize);
        const auto t1 = std::chrono::steady_clock::now();
        worst = std::max (worst, std::chrono::duration<double> (t1 - t0).count());
        ++blocks;
        benchmark::DoNotOptimize (player.buffer.getReadPointer (0)[0]);
    }

    const double cpu = threadCpuSeconds() - cpuStart;
    const double audio = (double) blocks * blockSize / sampleRate;
    state.counters["xRT"] = cpu > 0.0 ? audio / cpu : 0.0;
    state.counters["cpu_ms/s"] = audio > 0.0 ? 1000.0 * cpu / audio : 0.0;
    state.counters["worst_us"] = worst * 1.0e6;
    state.counters["worst_load"] = worst / (blockSize / sampleRate);
}

void registerRun (const scenarios::Scenario& scenario, int blockSize)
{
    const auto blocks = (int64_t) std::ceil (measuredSeconds (scenario) * sampleRate / blockSize);
    const auto name = std::string (scenario.name) + "/block:" + std::to_string (blockSize);
    benchmark::RegisterBenchmark (name.c_str(), [scenario, blockSize] (benchmark::State& state)
                                  { runScenario (state, scenario, blockSize); })
        ->Iterations (blocks)
        ->Unit (benchmark::kMicrosecond);
}

void registerAll()
{
    for (const auto& scenario : scenarios::all())
        for (const int blockSize : blockSizes)
            registerRun (scenario, blockSize);

    for (const auto& scenario : scenarios::costBreakdown())
        registerRun (scenario, 512);
}
} // namespace

int main (int argc, char** argv)
{
    // The processor's parameter tree runs a timer: it needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI juceInit;

    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
