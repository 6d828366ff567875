#include <gtest/gtest.h>

#include "engine/LogSweep.h"
#include "engine/SimCarModel.h"
#include "engine/SimScene.h"
#include "engine/SweepAnalyser.h"
#include "engine/SweepMeasurement.h"

#include <cmath>

namespace
{
/** What the measurement microphone records of a sweep played on output 1 of a scene, from the first played
    sample to the end of the recorded tail, rendered by the car's own model. */
std::vector<float> recordSweep (const SimScene& scene, const LogSweep& sweep)
{
    constexpr int block = 512;
    SimCarModel model;
    model.prepare (scene, sweep.sampleRate, block);
    const auto length =
        sweep.sweep.size() + (size_t) (sweep.sampleRate * SweepAnalyser::recordedTailMs / 1000.0);
    std::vector<float> recording (length), played ((size_t) block);
    const float* outputs[] = {played.data()};
    for (size_t start = 0; start < length; start += block)
    {
        const int n = (int) std::min ((size_t) block, length - start);
        model.renderInputs (recording.data() + start, nullptr, n);
        for (int i = 0; i < n; ++i)
        {
            const size_t t = start + (size_t) i;
            played[(size_t) i] = t < sweep.sweep.size() ? SweepMeasurement::sweepGain * sweep.sweep[t] : 0.0f;
        }
        model.pushOutputs (outputs, 1, n);
    }
    return recording;
}

/** The verdict of the largest sample alone: certain when no sample of the other sign within 1 ms before to
    2 ms after it reaches 75 % of it. */
bool largestSampleIsClear (const std::vector<float>& ir, double rate)
{
    size_t peak = 0;
    for (size_t i = 1; i < ir.size(); ++i)
        if (std::abs (ir[i]) > std::abs (ir[peak]))
            peak = i;
    const auto from = peak - std::min (peak, (size_t) (rate * 0.001));
    const auto to = std::min (ir.size(), peak + (size_t) (rate * 0.002));
    for (auto i = from; i < to; ++i)
        if ((ir[i] > 0.0f) != (ir[peak] > 0.0f) && std::abs (ir[i]) >= 0.75f * std::abs (ir[peak]))
            return false;
    return true;
}

struct Unit
{
    const char* name;
    SimScene::Speaker speaker;
    bool alwaysCertain; // judged certain (and right) at every delay
};

/** Measures a unit alone on output 1 of a quiet car at `fractions` delays a fraction of a sample apart, and
    checks every verdict against the unit's wiring: a certain one is never against it, and one the largest
    sample alone gives clearly and rightly stays certain. Returns the number of certain verdicts. */
int checkAtSubSampleDelays (const Unit& unit, double rate, int fractions, SweepAnalyser& analyser)
{
    const auto sweep = makeLogSweep (rate, 500, SweepBand::startHz, SweepBand::endHz);
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.input2 = SimScene::Input2::silence;
    const bool wiredPositive = unit.speaker.polarity > 0;
    int certain = 0;
    for (int f = 0; f < fractions; ++f)
    {
        auto speaker = unit.speaker;
        speaker.output = 0;
        speaker.delayMs += 1000.0 / rate * f / fractions;
        scene.speakers = {speaker};
        SCOPED_TRACE (juce::String (unit.name) + " wired " + (wiredPositive ? "normally" : "in reverse") +
                      " at " + juce::String (rate) + " Hz, " + juce::String (f) + "/" +
                      juce::String (fractions) + " of a sample late");
        const auto recording = recordSweep (scene, sweep);
        const auto o = analyser.analyse ("fl_tw", recording.data(), (int) recording.size(), sweep, 0.0f);
        if (o.kind != SweepOutcome::Kind::channel)
        {
            ADD_FAILURE() << o.statusText;
            continue;
        }
        const auto& r = o.result;
        EXPECT_EQ (r.polarityCertain, o.confidence > 0.25f);
        if (r.polarityCertain)
        {
            ++certain;
            EXPECT_EQ (r.polarityPositive, wiredPositive) << "confidence " << o.confidence;
        }
        if (unit.alwaysCertain || (largestSampleIsClear (r.ir, rate) && r.polarityPositive == wiredPositive))
        {
            EXPECT_TRUE (r.polarityCertain) << "confidence " << o.confidence;
        }
    }
    return certain;
}

SimScene::Speaker tweeter (double hpHz, int polarity, double rt60Ms)
{
    SimScene::Speaker s;
    s.delayMs = 0.85;
    s.gainDb = -6.0;
    s.polarity = polarity;
    s.hpHz = hpHz;
    s.rt60Ms = rt60Ms;
    return s;
}
} // namespace

TEST (SweepPolarity, AHighPassedTweeterIsNeverCertainAgainstItsWiringAtAnyFractionOfASample)
{
    // The largest lobe of a tweeter high-passed at 2.5 to 4.2 kHz is either its first sound or the
    // high-pass's swing back, depending on where between two samples it arrives: only the first may decide.
    SweepAnalyser analyser;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        int certain = 0;
        for (double hpHz : {2500.0, 2800.0, 3200.0, 3700.0, 4200.0})
            for (int polarity : {1, -1})
            {
                const Unit unit{"tweeter", tweeter (hpHz, polarity, hpHz == 3200.0 ? 60.0 : 0.0), false};
                certain += checkAtSubSampleDelays (unit, rate, 16, analyser);
            }
        // Where the first sound stands clear, the verdict is still given.
        EXPECT_GT (certain, 0) << rate;
    }
}

TEST (SweepPolarity, UnitsWithAClearFirstPeakStayCertainAndRight)
{
    SweepAnalyser analyser;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int polarity : {1, -1})
        {
            const Unit units[] = {
                {"full range", {0, 1.0, -3.0, polarity}, true},
                {"full range in a reverberant car",
                 {0, 1.0, -3.0, polarity, 0.0, 0.0, 0.0, 0.0, 80.0, {}},
                 true},
                {"midwoofer", {0, 1.25, -6.0, polarity, 60.0, 0.0, 0.02, 0.01, 80.0, {}}, true},
                {"midrange", {0, 1.9, -3.0, polarity, 300.0, 3000.0}, true},
                {"subwoofer", {0, 4.6, -3.0, polarity, 0.0, 90.0, 0.05, 0.0, 80.0, {}}, true},
                {"tweeter high-passed at 1 kHz", {0, 1.0, -6.0, polarity, 1000.0, 0.0}, true},
            };
            for (const auto& unit : units)
                checkAtSubSampleDelays (unit, rate, 4, analyser);
        }
    // The default car's tweeter, wired in reverse and high-passed at 2.5 kHz: where its first peak stands
    // clear it is judged, and right.
    const auto car = SimScene::defaultCar();
    for (double rate : {44100.0, 48000.0, 96000.0})
        checkAtSubSampleDelays ({"default car's tweeter", car.speakers[2], false}, rate, 16, analyser);
}

TEST (SweepPolarity, ABandPassedLowUnitIsNeverCertainAgainstItsWiring)
{
    // A unit band-passed at 16-43 Hz with resonances just above its band rings at them: its largest lobe is
    // the swing back after a first one 9 ms earlier and nearly as large.
    SweepAnalyser analyser;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int polarity : {1, -1})
        {
            SimScene::Speaker s{0, 8.04, -15.7, polarity, 16.45, 42.66};
            s.peaks = {{46.98, 6.93, 0.83}, {54.04, 6.23, 0.96}};
            checkAtSubSampleDelays ({"band-passed low unit", s, false}, rate, 4, analyser);
        }
}
