#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/BandLevels.h"
#include "engine/LiveEqMeasurement.h"
#include "engine/SimulatedAudioDevice.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "engine/TargetCurve.h"
#include "tests/engine/SteppedSimRig.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <thread>

namespace
{
/** Magnitude in dB of an RBJ peaking section, evaluated from its definition. */
double peakingDb (double f, double f0, double gainDb, double q, double rate)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * juce::MathConstants<double>::pi * f0 / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
    const auto z2 = z1 * z1;
    const auto num = (1.0 + alpha * A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * A) * z2;
    const auto den = (1.0 + alpha / A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / A) * z2;
    return 20.0 * std::log10 (std::abs (num / den));
}

SimScene resonantCar()
{
    SimScene scene;
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 1.5;
    speaker.gainDb = -3.0;
    // A broad bass lift (a tilt of the low end) and three resonances.
    speaker.peaks = {{80.0, 4.0, 0.4}, {250.0, 6.0, 2.0}, {1600.0, -5.0, 1.5}, {5000.0, 5.0, 1.8}};
    scene.speakers = {speaker};
    return scene;
}

/** The transfer function's coherence is high in every band from 63 Hz to 10 kHz (a result averaged over a
    steady EQ). */
bool coherentOverTheBand (const LiveEqMeasurement::Frame& frame)
{
    if (frame.coherence.size() < 2)
        return false;
    auto coherence =
        bandCoherence (frame.coherence, frame.phaseSampleRate / 2.0 / (double) (frame.coherence.size() - 1));
    for (int band = 5; band <= 27; ++band)
        if (coherence[(size_t) band] < 0.9f)
            return false;
    return true;
}

/** The response the microphone hears once the engine's EQ is in the path, from the scene and the gains. */
std::vector<float> correctedTruth (const SimScene& scene, const EqBandGains& gains, int bins, double rate)
{
    const auto& centres = isoThirdOctaveFrequencies();
    const auto& speaker = scene.speakers.front();
    std::vector<float> out ((size_t) bins);
    for (int k = 0; k < bins; ++k)
    {
        const double f = std::max (1.0, k * rate / 2.0 / (bins - 1));
        double dB = speaker.gainDb;
        for (const auto& p : speaker.peaks)
            dB += peakingDb (f, p.hz, p.gainDb, p.q, rate);
        for (size_t b = 0; b < gains.size(); ++b)
            if (std::abs (gains[b]) >= 0.05f)
                dB += peakingDb (f, centres[b], gains[b], 1.41, rate);
        out[(size_t) k] = (float) dB;
    }
    return out;
}
} // namespace

// Auto EQ on the simulated car, with the transfer function and with the averaged spectra: the response the
// scene and the resulting EQ give together follows the target within 1 dB per band over 63 Hz - 10 kHz.
TEST (LiveEqMeasurementE2E, e2e_AutoEqBringsTheSimulatedResonancesOntoTheTarget)
{
    for (bool transfer : {true, false})
    {
        const auto scene = resonantCar();
        tzo::test::SteppedSim sim (scene);
        ASSERT_EQ (sim.error, juce::String());
        ASSERT_NE (sim.device, nullptr);
        auto& engine = sim.engine;

        LiveEqMeasurement measurement (engine);
        engine.eqEnabled = true;
        engine.outputGain = 0.25f;
        if (transfer)
            measurement.holdTransferAnalyser();
        ASSERT_TRUE (engine.startSource (1));

        LiveEqMeasurement::Settings settings;
        settings.transferOn = transfer;
        settings.autoEq = true;
        LiveEqMeasurement::Frame frame;
        std::int64_t now = 0;
        int quietResults = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        while (quietResults < 3 && std::chrono::steady_clock::now() < deadline)
        {
            sim.device->processBlocks (3);
            // The analyser's worker analyses what was just played before the tick reads it.
            while (transfer && !engine.transferAnalyser->isIdle() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            now += 33;
            measurement.tick (now, settings, frame);
            if (frame.gainsChanged)
            {
                engine.setEqGains (measurement.gains.data());
                quietResults = 0;
            }
            else if (frame.autoEqRan && (!transfer || coherentOverTheBand (frame)))
            {
                ++quietResults;
            }
        }
        measurement.releaseTransferAnalyser();
        EXPECT_EQ (engine.transferUsers, 0);
        ASSERT_GE (quietResults, 3) << "Auto EQ did not settle, transfer " << transfer;

        const int bins = 8193;
        const double binHz = 48000.0 / 2.0 / (bins - 1);
        auto truth = correctedTruth (scene, measurement.gains, bins, 48000.0);
        auto dev = bandDeviations (truth, binHz, inCarTargetDb);
        for (int band = 5; band <= 27; ++band) // 63 Hz ... 10 kHz
            EXPECT_NEAR (dev[(size_t) band], 0.0f, 1.0f)
                << "band " << isoThirdOctaveFrequencies()[(size_t) band] << " Hz, transfer " << transfer;

        // The EQ did the work: the uncorrected scene is far from the target at its resonances.
        auto raw = bandDeviations (correctedTruth (scene, {}, bins, 48000.0), binHz, inCarTargetDb);
        EXPECT_GT (raw[11], 4.0f);

        // The score of the corrected response is near its best.
        EXPECT_GT (measurement.rawScore (truth, 48000.0), 90.0f);
    }
}

// One speaker with a narrow resonance, a dip and a broad lift in a quiet car, played at the Live EQ's level
// through the EQ, with Auto EQ on the transfer function and the device stepped three blocks per tick of the
// screen's timer. Every run, whatever its noise, Auto EQ comes to rest within three minutes of sound, stays
// at rest, and rests with the corrected response on the target.
TEST (LiveEqMeasurementE2E, e2e_AutoEqComesToRestOnASteadyCarEveryRun)
{
    SimScene scene;
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 1.4;
    speaker.gainDb = -6.0;
    speaker.peaks = {{1600.0, 6.0, 4.0}, {200.0, -8.0, 2.0}, {5000.0, 4.0, 1.0}};
    scene.speakers = {speaker};

    constexpr int tickMs = 33;
    constexpr int restTicks = 20000 / tickMs;      // 20 s of sound without a change: some 200 results
    constexpr int deadlineTicks = 180000 / tickMs; // 3 minutes of sound
    for (const juce::int64 seed : {1, 2, 3, 4, 5, 6, 7, 8})
    {
        SCOPED_TRACE (seed);
        tzo::test::SteppedSim sim (scene);
        ASSERT_EQ (sim.error, juce::String());
        ASSERT_NE (sim.device, nullptr);
        auto& engine = sim.engine;
        engine.seedPinkNoise (seed);

        LiveEqMeasurement measurement (engine);
        engine.eqEnabled = true;
        engine.outputGain = 0.25f;
        measurement.holdTransferAnalyser();
        ASSERT_TRUE (engine.startSource (1));

        LiveEqMeasurement::Settings settings;
        settings.transferOn = true;
        settings.autoEq = true;
        LiveEqMeasurement::Frame frame;
        int tick = 0, lastChange = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        while (tick - lastChange < restTicks && tick < deadlineTicks &&
               std::chrono::steady_clock::now() < deadline)
        {
            sim.device->processBlocks (3);
            while (!engine.transferAnalyser->isIdle() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ++tick;
            measurement.tick ((std::int64_t) tick * tickMs, settings, frame);
            if (frame.gainsChanged)
            {
                engine.setEqGains (measurement.gains.data());
                lastChange = tick;
            }
        }
        measurement.releaseTransferAnalyser();
        const bool rested = tick - lastChange >= restTicks;
        EXPECT_TRUE (rested) << "Auto EQ still moved the gains " << lastChange * tickMs / 1000
                             << " s into the sound";
        if (!rested)
            continue;

        const int bins = 8193;
        const double binHz = 48000.0 / 2.0 / (bins - 1);
        const auto rest =
            bandDeviations (correctedTruth (scene, measurement.gains, bins, 48000.0), binHz, inCarTargetDb);
        for (int band = 5; band <= 27; ++band) // 63 Hz ... 10 kHz
            EXPECT_NEAR (rest[(size_t) band], 0.0f, 1.0f)
                << "band " << isoThirdOctaveFrequencies()[(size_t) band] << " Hz";
    }
}
