#include <benchmark/benchmark.h>

#include "panels/setup/XoverPanel.h"

namespace
{
/** The crossover screen's response curve (8192 bins) for a full design: two 48 dB/oct sides and n PEQ bands.
 */
void BM_XoverResponse (benchmark::State& state)
{
    XoverPanel::ChannelFilters s;
    s.hpfHz = 80.0f;
    s.hpfSlope = 48;
    s.lpfHz = 3000.0f;
    s.lpfSlope = 48;
    s.lpfType = 1;
    for (int b = 0; b < state.range (0); ++b)
        s.bands.push_back ({100.0f * (float) (b + 1), b % 2 == 0 ? 3.0f : -3.0f, 1.4f});

    for (auto _ : state)
    {
        auto dB = XoverPanel::computeResponse (s, 48000.0);
        benchmark::DoNotOptimize (dB.data());
    }
}
} // namespace

BENCHMARK (BM_XoverResponse)->Arg (0)->Arg (4)->Arg (10)->Unit (benchmark::kMicrosecond);
