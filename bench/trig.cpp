// The library's degree sine and cosine against the former form (extended precision on the
// unreduced angle), on the same angles in one run, interleaved. Prints ns per call and ratio.
#include "zelm/core/Vector3.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Zelm;

namespace {

// The angle is widened before the multiplication, so the product and the cosine are computed as
// long double and rounded to float once, at the end. Whole turns are not taken off first.
float FormerCos(float degrees) {
    return static_cast<float>(std::cos(static_cast<long double>(degrees) * kDegToRad));
}
float FormerSin(float degrees) {
    return static_cast<float>(std::sin(static_cast<long double>(degrees) * kDegToRad));
}

// Angles as entities turn: mostly within one turn, a few wound up.
std::vector<float> Angles() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> turn(-360.0f, 360.0f);
    std::vector<float> angles;
    // Every 64th angle, starting with the first, is scaled by 100: 64 of the 4,096, reaching up to
    // 36,000 degrees or 100 turns either way.
    for (int i = 0; i < 4096; ++i)
        angles.push_back(i % 64 ? turn(rng) : turn(rng) * 100.0f);
    return angles;
}

const std::vector<float> g_angles = Angles();

// The functions are template arguments, so each pair gets its own loop with direct calls that the
// compiler may inline, as in ordinary use.
template <float (*Sin)(float), float (*Cos)(float)> void BM_SinCos(benchmark::State& state) {
    for (auto _ : state)
        for (float a : g_angles) {
            benchmark::DoNotOptimize(Sin(a));
            benchmark::DoNotOptimize(Cos(a));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_angles.size()) * 2);
}

class Times : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the library also reports mean and deviation; only the median is kept,
        // under the plain registered name.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("ours", BM_SinCos<SinDeg, CosDeg>)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("former", BM_SinCos<FormerSin, FormerCos>)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, ahead of the user's own arguments.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // One iteration makes 4096 * 2 = 8192 calls, so 81,920 ns would print as 10.0 ns per call.
    const double calls = double(g_angles.size()) * 2;
    // A benchmark that did not run reads as 0 from the map, and the summary is then left out.
    double ours = reporter.times["ours"], former = reporter.times["former"];
    if (ours > 0 && former > 0)
        std::printf("\nmedian of 9 interleaved runs\nours %.1f ns per call, former %.1f ns, "
                    "ours/former %.3f\n",
                    ours / calls, former / calls, ours / former);
    benchmark::Shutdown();
    return 0;
}
