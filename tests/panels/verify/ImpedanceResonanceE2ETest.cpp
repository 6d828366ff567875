#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "panels/verify/ImpedancePanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/verify/ImpedanceNear.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr int generousMs = 120000;

struct Driver
{
    double rRef = 100.0, re = 6.0, fs = 50.0, qms = 5.0, qes = 0.5, leMh = 0.0;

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

    juce::String json() const
    {
        return "{\"noiseDb\": -90, \"impedance\": {\"output\": 0, \"rRefOhm\": " + juce::String (rRef) +
               ", \"reOhm\": " + juce::String (re) + ", \"fsHz\": " + juce::String (fs) +
               ", \"qms\": " + juce::String (qms) + ", \"qes\": " + juce::String (qes) +
               ", \"leMh\": " + juce::String (leMh) + "}}";
    }
};
} // namespace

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
            // frequency.
            const auto& freqs = panel.getDisplay().getFreqs();
            const auto& z = panel.getDisplay().getMagnitudes();
            for (double f : {30.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19500.0})
            {
                const auto near =
                    tzo::test::impedanceNear (freqs, z, f, [&] (float hz) { return driver.ohmAt (hz); });
                ASSERT_GT (near.bins, 0) << where << ", " << f << " Hz";
                EXPECT_NEAR (near.measured, near.modelled, 0.01 * near.modelled)
                    << where << ", " << f << " Hz";
            }
        }
}
