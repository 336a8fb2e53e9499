// The cat's hot paths: one step, one draw at each offered zoom, one full rebuild
// of the sprites. With MIAULET_BENCH_ITERATIONS set, every benchmark runs exactly
// that many iterations, so that an instruction count divides into a cost per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/CatActor.h"

namespace {

// A pointer on a desk: a quick swipe to somewhere else, then a rest of about
// half a minute. The cat wakes, runs there (in whatever direction), arrives,
// sits, licks, scratches, yawns and falls asleep, as it mostly does in use.
std::vector<TPoint> DeskPath()
{
    std::vector<TPoint> path;
    TPoint p{960, 540};
    for (int leg = 0; leg < 16; ++leg) {
        const TPoint to{static_cast<int>(960 + 900 * std::cos(leg * 2.4)),
                        static_cast<int>(540 + 500 * std::sin(leg * 1.7))};
        for (int i = 1; i <= 16; ++i)
            path.push_back({p.x + (to.x - p.x) * i / 16, p.y + (to.y - p.y) * i / 16});
        p = to;
        path.insert(path.end(), 240, p);
    }
    return path;
}

// A pointer that never lets the cat arrive: every step is a run, the most
// expensive kind.
std::vector<TPoint> ChasePath()
{
    std::vector<TPoint> path;
    for (int i = 0; i < 4096; ++i) {
        const double a = i * 0.05;
        path.push_back({static_cast<int>(960 + 800 * std::cos(a)), static_cast<int>(540 + 450 * std::sin(a * 1.3))});
    }
    return path;
}

void StepBench(benchmark::State& state, std::vector<TPoint> (*makePath)())
{
    const std::vector<TPoint> path = makePath();
    CatActor cat(1920, 1080, 2);
    const TPoint* const points = path.data();
    const std::size_t last = path.size() - 1;  // the paths' lengths are powers of two
    std::size_t i = 0;
    for (auto _ : state) {
        const TPoint p = points[i++ & last];
        cat.step(p.x, p.y);
        benchmark::DoNotOptimize(cat.x);
    }
}

void DrawBench(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    const int edge = 32 * zoom;
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(edge + 64) * (edge + 64),
                                      static_cast<std::uint32_t>(clFuchsia));
    TCanvas canvas(buffer.data(), edge + 64, edge + 64, edge + 64);
    CatActor cat(1920, 1080, zoom);
    cat.x = 32;
    cat.y = 32;
    cat.state = CatState::RunRight;
    int tick = 0;
    for (auto _ : state) {
        cat.tickCount = tick++ & 1;
        cat.draw(canvas);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = benchmark::Counter(
        static_cast<double>(edge) * edge * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RebuildBench(benchmark::State& state)
{
    CatActor cat(1920, 1080, 2);
    for (auto _ : state) {
        cat.rebuildSprites();
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<benchmark::internal::Benchmark*> all{
        benchmark::RegisterBenchmark("BM_Step", StepBench, DeskPath),
        benchmark::RegisterBenchmark("BM_StepRunning", StepBench, ChasePath),
        benchmark::RegisterBenchmark("BM_Draw", DrawBench)->Arg(1)->Arg(2)->Arg(3),
        benchmark::RegisterBenchmark("BM_RebuildSprites", RebuildBench),
    };
    if (const char* n = std::getenv("MIAULET_BENCH_ITERATIONS"))
        for (auto* b : all)
            b->Iterations(std::stoll(n));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
