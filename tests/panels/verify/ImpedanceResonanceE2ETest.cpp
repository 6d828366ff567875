#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "panels/verify/ImpedancePanel.h"
#include "tests/MeasuredScatter.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/verify/ImpedanceNear.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr int generousMs = 120000;

struct Driver
{
    double rRef = 100.0, re = 6.0, fs = 50.0, qms = 5.0, qes = 0.5, leMh = 0.0;

    static Driver of (const SimScene::Impedance& jig)
    {
        return {jig.rRefOhm, jig.reOhm, jig.fsHz, jig.qms, jig.qes, jig.leMh};
    }

    /** Re + s Le + Res / (1 + j Qms (f / fs - fs / f)), Res = Re Qms / Qes. */
    double ohmAt (double f) const
    {
        const std::complex<double> motional =
            re * qms / qes / std::complex<double> (1.0, qms * (f / fs - fs / f));
        return std::abs (
            re + std::complex<double> (0.0, 2.0 * juce::MathConstants<double>::pi * f * leMh / 1000.0) +
            motional);
    }

    /** The frequency of the motional peak: the largest |Z| within two octaves of fs, to 0.01 Hz. */
    double resonanceHz() const
    {
        double best = fs, bestZ = 0.0;
        for (double f = fs / 4.0; f <= fs * 4.0; f += 0.01)
            if (const double z = ohmAt (f); z > bestZ)
            {
                bestZ = z;
                best = f;
            }
        return best;
    }

    /** The index of the frequency with the smallest |Z|. */
    size_t lowestBin (const std::vector<float>& freqs) const
    {
        size_t lowest = 0;
        for (size_t i = 1; i < freqs.size(); ++i)
            if (ohmAt (freqs[i]) < ohmAt (freqs[lowest]))
                lowest = i;
        return lowest;
    }

    juce::String json() const
    {
        return "{\"noiseDb\": -90, \"impedance\": {\"output\": 0, \"rRefOhm\": " + juce::String (rRef) +
               ", \"reOhm\": " + juce::String (re) + ", \"fsHz\": " + juce::String (fs) +
               ", \"qms\": " + juce::String (qms) + ", \"qes\": " + juce::String (qes) +
               ", \"leMh\": " + juce::String (leMh) + "}}";
    }
};

/** How far the mean of the bins near a frequency may lie from the model's mean there: 1 % (the jig's and the
    analysis' own error), the square of the bins' relative scatter (the bias of a ratio of two noisy voltages)
    and four sigmas of the mean as the bins' own scatter measures it (Student's t for their degrees of
    freedom). Over 40 runs of each rate that mean scattered by 0.001 % to 0.16 % of |Z|; a curve 2 % off still
    fails. */
double curveAllowance (const tzo::test::ImpedanceNear& near)
{
    const double relativeScatter = near.scatter / near.modelled;
    return (0.01 + relativeScatter * relativeScatter) * near.modelled +
           tzo::test::fourSigmaMultiple (near.bins - 1.0) * near.standardError();
}

/** The jig the impedance test measures when no scene is named: the README's example, with a voice-coil
    inductance. */
SimScene ownJig()
{
    SimScene scene;
    scene.noiseDb = -80.0;
    scene.speakers.clear();
    scene.impedance.enabled = true;
    scene.impedance.leMh = 0.5;
    return scene;
}
} // namespace

TEST (ImpedanceResonanceE2E, e2e_TheScenesJigShowsItsResonanceMinimumAndCurve)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownJig(), error)) << error;
    if (!scene.impedance.enabled)
    {
        GTEST_SKIP()
            << "the scene is a car, not an impedance jig: there is no speaker's impedance to measure";
    }
    const auto driver = Driver::of (scene.impedance);
    if (driver.rRef < 1.0 || driver.rRef > 100.0)
    {
        GTEST_SKIP() << "the jig's reference resistor (" << driver.rRef
                     << " Ohm) lies outside the screen's R_ref choice of 1 to 100 Ohm";
    }
    if (driver.fs < 25.0 || driver.fs > 16000.0)
    {
        GTEST_SKIP() << "the jig's resonance (" << driver.fs
                     << " Hz) is too near an end of the screen's 20 Hz to 20 kHz sweep to stand as a peak";
    }

    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        const auto where = "at " + juce::String (rate) + " Hz";
        tzo::test::SimRig rig (rate, scene);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        // The screen records 0.3 s after its sweep: a longer round trip cuts the sweep's top off.
        if (rig.device->getRoundTripSamples() > 0.25 * rate)
        {
            GTEST_SKIP() << "the scene's round trip (" << rig.device->getRoundTripSamples()
                         << " samples) does not leave the screen's recording room for its whole sweep";
        }
        ImpedancePanel panel (rig.engine);
        panel.getRRefSlider().setValue (driver.rRef, juce::sendNotificationSync);
        panel.startMeasurement();
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs)) << where;
        ASSERT_EQ (panel.getStatusText(), "Done") << where << ": " << panel.getResultText();

        const auto& freqs = panel.getDisplay().getFreqs();
        const auto& z = panel.getDisplay().getMagnitudes();
        ASSERT_FALSE (freqs.empty()) << where;

        // The curve: the mean of the bins near each frequency against the model's (curveAllowance). Where
        // single bins scatter by more than a tenth of |Z|, the noise drowns the voltage across the reference
        // resistor and the ratio of the two inputs is biased: no frequency of the curve is read there. Below
        // that the bias is at most the square of the relative scatter, 1 %.
        const double truthFs = driver.resonanceHz();
        int compared = 0;
        for (double f : {truthFs, 2.0 * truthFs, 30.0, 100.0, 1000.0, 5000.0, 10000.0, 19500.0})
        {
            if (f < 25.0 || f > 19800.0)
                continue;
            const auto near = tzo::test::impedanceNear (
                freqs, z, f, [&] (float hz) { return driver.ohmAt (hz); }, 16);
            ASSERT_GE (near.bins, 16) << where << ", " << f << " Hz";
            const double relativeScatter = near.scatter / near.modelled;
            if (relativeScatter > 0.1)
                continue;
            EXPECT_NEAR (near.measured, near.modelled, curveAllowance (near))
                << where << ", " << f << " Hz, " << near.bins << " bins scattering by " << near.scatter
                << " Ohm";
            ++compared;
        }
        if (compared < 3 && tzo::test::sceneIsNamed())
        {
            GTEST_SKIP() << "the scene's noise drowns the voltage across the reference resistor over most of "
                            "the curve "
                         << where;
        }
        EXPECT_GE (compared, 3) << where;

        // The resonance, as the screen states it: the model's largest |Z| near fs.
        const auto text = panel.getResultText();
        ASSERT_TRUE (text.startsWith ("Fs = ") && text.contains (" Hz  |  Z_min = "))
            << where << ": " << text;
        EXPECT_NEAR (text.fromFirstOccurrenceOf ("Fs = ", false, false).getDoubleValue(), truthFs,
                     std::max (1.0, 0.02 * truthFs))
            << where << ": " << text;

        // Z_min is the smallest single bin: no more than the model's smallest |Z| over the shown bins (to
        // the 1 %, the rounding of the text and four sigmas of one bin as the 16 around it measure it), and
        // no further below the model at its own frequency than six standard deviations of the bins around it.
        const double zMin = text.fromFirstOccurrenceOf ("Z_min = ", false, false).getDoubleValue();
        const auto lowest = (size_t) (std::min_element (z.begin(), z.end()) - z.begin());
        EXPECT_NEAR (zMin, z[lowest], 0.05) << where << ": " << text;
        const auto modelLowest = driver.lowestBin (freqs);
        const auto there = tzo::test::impedanceNear (
            freqs, z, freqs[modelLowest], [&] (float hz) { return driver.ohmAt (hz); }, 16);
        EXPECT_LE (zMin, 1.01 * driver.ohmAt (freqs[modelLowest]) +
                             tzo::test::fourSigmaMultiple (there.bins - 1.0) * there.scatter + 0.05)
            << where << ": " << text << ", the model's lowest at " << freqs[modelLowest] << " Hz";
        const auto atLowest = tzo::test::impedanceNear (
            freqs, z, freqs[lowest], [&] (float hz) { return driver.ohmAt (hz); }, 16);
        EXPECT_GE (zMin, 0.99 * driver.ohmAt (freqs[lowest]) - 6.0 * atLowest.scatter - 0.05)
            << where << ": " << text << " at " << freqs[lowest] << " Hz, bins there scatter by "
            << atLowest.scatter << " Ohm";
    }
}

TEST (ImpedanceResonanceE2E, e2e_FsIsTheMotionalPeakAndTheCurveFollowsTheDriverAtEveryRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (double leMh : {0.0, 0.5, 1.0})
        {
            Driver driver;
            driver.leMh = leMh;
            const auto where =
                juce::String ("Le ") + juce::String (leMh) + " mH at " + juce::String (rate) + " Hz";
            SimScene scene;
            juce::String error;
            ASSERT_TRUE (SimScene::fromJson (driver.json(), scene, error)) << error;
            tzo::test::SimRig rig (rate, scene);
            ASSERT_NE (rig.device, nullptr) << rig.error;
            ImpedancePanel panel (rig.engine);
            panel.getRRefSlider().setValue (driver.rRef, juce::sendNotificationSync);
            panel.startMeasurement();
            ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs))
                << where;
            ASSERT_EQ (panel.getStatusText(), "Done") << where << ": " << panel.getResultText();

            const auto text = panel.getResultText();
            const double truthFs = driver.resonanceHz();
            EXPECT_TRUE (text.startsWith ("Fs = ") && text.contains (" Hz  |  Z_min = "))
                << where << ": " << text;
            EXPECT_NEAR (text.fromFirstOccurrenceOf ("Fs = ", false, false).getDoubleValue(), truthFs,
                         std::max (1.0, 0.02 * truthFs))
                << where << ": " << text;

            // Single bins carry the scene's noise: compare the mean over the bins within 1 % of each
            // frequency, and at least 16 of them, so that their scatter says how far the mean may lie (a
            // single bin at 30 Hz and 96 kHz scattered by 0.2 % of |Z| from run to run: four sigmas of that,
            // measured from 20 runs, took all of a fixed 1 %).
            const auto& freqs = panel.getDisplay().getFreqs();
            const auto& z = panel.getDisplay().getMagnitudes();
            for (double f : {30.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19500.0})
            {
                const auto near = tzo::test::impedanceNear (
                    freqs, z, f, [&] (float hz) { return driver.ohmAt (hz); }, 16);
                ASSERT_GE (near.bins, 16) << where << ", " << f << " Hz";
                EXPECT_NEAR (near.measured, near.modelled, curveAllowance (near))
                    << where << ", " << f << " Hz, " << near.bins << " bins scattering by " << near.scatter
                    << " Ohm";
            }
        }
}
