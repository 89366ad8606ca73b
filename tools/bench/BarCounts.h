#pragma once
// The bar counts of the whole-score benchmarks. Every count runs the same
// number of times, so that its figure compares with the others': one cold
// iteration at 12,000 bars against hundreds of warm ones at 500 would not.

#include <benchmark/benchmark.h>

namespace bar_counts {

constexpr int kRunsPerCount = 5;

inline void AtEachCount(benchmark::internal::Benchmark* bench)
{
    bench->Arg(500)->Arg(2000)->Arg(12000)->Iterations(kRunsPerCount)->Unit(benchmark::kMillisecond);
}

} // namespace bar_counts
