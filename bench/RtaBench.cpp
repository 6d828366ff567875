#include <benchmark/benchmark.h>

#include "engine/RtaAnalysis.h"

#include <cmath>

// One tick of the real-time analyser at "60s" averaging with the window full: microphone correction, total
// level, octave bands, 1/12-octave smoothing, calibration offset and the running average of 1800 frames.
static void BM_RtaTickSixtySecondAverage (benchmark::State& state)
{
    std::vector<float> raw (8193);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] =
            (float) (-70.0 + 15.0 * std::sin ((double) i * 0.013) - 10.0 * std::log10 (1.0 + (double) i));

    RtaAnalysis analysis;
    analysis.calOffsetDb = 124.0f;
    analysis.averager.setMaxFrames (60 * 30);
    std::vector<float> spectrum, average;
    for (int k = 0; k < 60 * 30; ++k)
    {
        spectrum = raw;
        spectrum[(size_t) k % raw.size()] += 1.0f;
        analysis.averager.add (spectrum);
    }

    int k = 0;
    for (auto _ : state)
    {
        spectrum = raw;
        spectrum[(size_t) (k++ % 8000)] += 3.0f;
        analysis.process (spectrum, 48000.0);
        analysis.averager.add (spectrum);
        analysis.averager.getAverage (average);
        benchmark::DoNotOptimize (average.data());
    }
}
BENCHMARK (BM_RtaTickSixtySecondAverage)->Unit (benchmark::kMicrosecond);
