/*
 * Runs the distortion measurement without a sound card and checks its bookkeeping, its output
 * routing and its analysis. record calls process() block by block, building each input block from
 * output already played, until isComplete() is true. The analysis tests skip that loop and hand
 * analyse() a recording made straight from a sweep, or one that is too short or silent.
 */
#include <gtest/gtest.h>

#include "engine/DistortionSweepMeasurement.h"

#include <cmath>

namespace
{
/** Plays a whole measurement through process(): input 1 hears output `heard` (packed index) through a
    memoryless system, `latency` samples later. */
std::vector<float> record (DistortionSweepMeasurement& m, int numOutputs, int heard, float (*system) (float),
                           int latency = 300, int block = 480)
{
    std::vector<std::vector<float>> outs ((size_t) numOutputs, std::vector<float> ((size_t) block));
    std::vector<float*> outPtrs;
    for (auto& o : outs)
        outPtrs.push_back (o.data());
    std::vector<float> played, in ((size_t) block);
    // ins and outPtrs hold raw pointers into these buffers, so neither the buffers nor outs may be
    // resized while the loop runs.
    const float* ins[] = {in.data()};
    // The block limit ends the loop even if the measurement never completes; 10000 blocks of 480
    // samples are 100 s at 48 kHz.
    for (int guard = 0; guard < 10000 && !m.isComplete(); ++guard)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto t = (long) (guard * block + i) - latency;
            in[(size_t) i] = t >= 0 && t < (long) played.size() ? system (played[(size_t) t]) : 0.0f;
        }
        m.process (ins, 1, outPtrs.data(), numOutputs, block);
        played.insert (played.end(), outs[(size_t) heard].begin(), outs[(size_t) heard].end());
    }
    return played;
}

float clean (float x)
{
    return x;
}
} // namespace

TEST (DistortionSweepMeasurement, SizesProgressAndGenerations)
{
    DistortionSweepMeasurement m;
    const auto first = m.start (48000.0, 2000);
    EXPECT_EQ (m.getSweep().sweep.size(), 96000u);
    // The target is the sweep plus half a second: 96000 + 24000 samples. At 11025 Hz, further
    // down, the half second is 5512.5 samples and is rounded down.
    EXPECT_EQ (m.getRecordTarget(), 120000);
    EXPECT_EQ (m.progressPercent(), 0);
    // 120000 is no multiple of 2048: it takes 59 blocks, or 120832 samples, to reach it, and the
    // progress must still stop at 100.
    record (m, 2, 0, clean, 0, 2048); // the last block overshoots the target
    EXPECT_TRUE (m.isComplete());
    EXPECT_GT (m.getRecordedSamples(), m.getRecordTarget());
    EXPECT_EQ (m.progressPercent(), 100);
    EXPECT_FALSE (m.isRecording.load());
    EXPECT_EQ (m.takeRecording().size(), (size_t) m.getRecordedSamples());
    // Taking the recording ends the completed state, so the checks that need a complete
    // measurement come before it.
    EXPECT_FALSE (m.isComplete());
    EXPECT_EQ (m.start (11025.0, 1000), first + 1);
    EXPECT_EQ (m.getRecordTarget(), 11025 + 5512);

    // Ids outside 1 to 3 still give a usable length: 0 falls to the shortest and 7 to the longest.
    const std::pair<int, int> lengths[] = {{0, 1000}, {1, 1000}, {2, 2000}, {3, 4000}, {7, 4000}};
    for (auto [id, ms] : lengths)
        EXPECT_EQ (DistortionSweepMeasurement::lengthMsForId (id), ms) << id;
    const std::pair<int, float> levels[] = {{1, 0.1f}, {2, 0.25f}, {3, 0.5f}};
    for (auto [id, a] : levels)
        EXPECT_FLOAT_EQ (DistortionSweepMeasurement::amplitudeForId (id), a) << id;
}

TEST (DistortionSweepMeasurement, OutputNumbersAreTheDevicesOwnChannels)
{
    // Device outputs 1 and 3 enabled: the callback gets them packed as channels 0 and 1.
    struct Case
    {
        int output;
        bool enabled;
        int packedChannelThatPlays; // -1: nothing plays
    };
    // Output 2 is the second enabled one, so it plays on packed channel 1. Output 1 is disabled
    // and 7 does not exist, so both stay silent. A negative output plays on both channels, which
    // shouldPlay decides before it looks at the packed channel.
    const Case cases[] = {{-1, true, 0}, {0, true, 0}, {2, true, 1}, {1, false, -1}, {7, false, -1}};
    for (const auto& c : cases)
    {
        DistortionSweepMeasurement m;
        m.setActiveOutputs ({true, false, true});
        EXPECT_EQ (m.isOutputEnabled (c.output), c.enabled) << c.output;
        for (int channel = 0; channel < 2; ++channel)
        {
            // record collects one output per run, so each channel gets a fresh measurement.
            DistortionSweepMeasurement probe;
            probe.setActiveOutputs ({true, false, true});
            probe.outputIndex = c.output;
            probe.start (48000.0, 1000);
            const auto played = record (probe, 2, channel, clean);
            float peak = 0.0f;
            for (float v : played)
                peak = std::max (peak, std::abs (v));
            const bool shouldPlay = c.output < 0 || channel == c.packedChannelThatPlays;
            EXPECT_EQ (peak > 0.2f, shouldPlay) << "output " << c.output << " channel " << channel;
        }
    }
}

TEST (DistortionSweepMeasurement, TaperedSweepKeepsACleanPathClean)
{
    // Without the fades the response carries traces of the abrupt edges that read as a few percent of
    // distortion of a clean path; with them the worst point (the lowest) stays far below.
    auto worst = [] (const LogSweep& sweep)
    {
        // The sweep starts 100 samples late; the 24000 extra samples leave room for that shift and
        // match the half second the record target adds.
        std::vector<float> recording (sweep.sweep.size() + 24000, 0.0f);
        for (size_t i = 0; i < sweep.sweep.size(); ++i)
            recording[i + 100] = 0.25f * sweep.sweep[i];
        bool ok = false;
        const auto r = DistortionSweepMeasurement::analyse (recording, sweep, ok);
        EXPECT_TRUE (ok);
        EXPECT_TRUE (r.valid);
        float worstThd = 0.0f, worstRub = 0.0f;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            worstThd = std::max (worstThd, r.thdPct[i]);
            worstRub = std::max (worstRub, r.rubBuzzPct[i]);
        }
        return std::pair{worstThd, worstRub};
    };

    const std::pair<int, float> limits[] = {{1000, 0.5f}, {2000, 0.06f}, {4000, 0.01f}};
    for (auto [ms, limit] : limits)
    {
        const auto plain = worst (makeLogSweep (48000.0, ms, 20.0, 20000.0));
        const auto tapered = worst (DistortionSweepMeasurement::makeTaperedSweep (48000.0, ms));
        RecordProperty ("plainWorstThdPct" + std::to_string (ms), std::to_string (plain.first));
        RecordProperty ("taperedWorstThdPct" + std::to_string (ms), std::to_string (tapered.first));
        std::printf (
            "%d ms sweep, clean path: worst THD %.3f %% / R&B %.3f %% plain, %.4f %% / %.4f %% tapered\n", ms,
            plain.first, plain.second, tapered.first, tapered.second);
        // The plain sweep has to read above 1 %, otherwise a low tapered figure would not show
        // that the fades make the difference.
        EXPECT_GT (plain.first, 1.0f) << ms;
        EXPECT_LT (tapered.first, limit) << ms;
        EXPECT_LT (tapered.second, limit) << ms;
    }
}

TEST (DistortionSweepMeasurement, ShortRecordingCannotBeDeconvolved)
{
    const auto sweep = DistortionSweepMeasurement::makeTaperedSweep (48000.0, 1000);
    // Starts as true so that a false afterwards can only come from analyse().
    bool ok = true;
    const auto r = DistortionSweepMeasurement::analyse (std::vector<float> (1000, 0.0f), sweep, ok);
    EXPECT_FALSE (ok);
    EXPECT_FALSE (r.valid);

    // Silence deconvolves, but leaves no point to show.
    const auto silent = DistortionSweepMeasurement::analyse (std::vector<float> (72000, 0.0f), sweep, ok);
    // ok reports that the deconvolution ran, valid that it left points to show; a caller needs
    // both.
    EXPECT_TRUE (ok);
    EXPECT_FALSE (silent.valid);
    EXPECT_TRUE (silent.freqs.empty());
    EXPECT_EQ (silent.noiseFloorPct, 0.0f);
}
