/*
 * Checks the simulated impedance jig against a speaker impedance worked out separately here. One
 * test runs in the time domain: a sine is pushed block by block through SimCarModel, and the
 * amplitudes at both inputs give the voltage shares. Another asks SimImpedanceJig for its complex
 * responses after design(), without playing audio. A third covers the scene's JSON key, which
 * switches the jig on and carries its values.
 */
#include <gtest/gtest.h>

#include "engine/SimCarModel.h"
#include "engine/SimImpedanceJig.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Z of the speaker model, computed here from its definition. */
std::complex<double> truthZ (const SimScene::Impedance& z, double f)
{
    const std::complex<double> s (0.0, 2.0 * pi * f);
    const double ws = 2.0 * pi * z.fsHz;
    // Height of the resonance peak above reOhm: 6 ohm with qms 5 and qes 0.5 gives 60 ohm.
    const double res = z.reOhm * z.qms / z.qes;
    // At f = fsHz the bracket is zero and zm equals res; on both sides of it zm shrinks. f must be
    // above zero, because ws is divided by the angular frequency.
    const auto zm = res / (1.0 + std::complex<double> (0.0, z.qms) * (s.imag() / ws - ws / s.imag()));
    return z.reOhm + s * (z.leMh / 1000.0) + zm;
}

double truthOhm (const SimScene::Impedance& z, double f)
{
    return std::abs (truthZ (z, f));
}

/** Plays a sine on an output and returns the amplitudes at both inputs once the jig has settled. */
std::pair<double, double> measureAt (const SimScene& scene, int output, double freq, double rate = 48000.0)
{
    SimCarModel model;
    const int block = 512;
    model.prepare (scene, rate, block);
    // The first 1.5 s are left out as start-up. Two seconds hold a whole number of cycles at
    // whole-hertz frequencies, 100 at 50 Hz, so the sine and cosine sums do not leak into each
    // other.
    const int settle = (int) (rate * 1.5), measure = (int) (rate * 2.0);
    std::vector<float> in1 (block), in2 (block), out (block);
    std::vector<const float*> outputs ((size_t) SimScene::numOutputs, nullptr);
    double s1 = 0, c1 = 0, s2 = 0, c2 = 0;
    int measured = 0;
    for (int start = 0; start < settle + measure; start += block)
    {
        // Inputs are fetched before this block's output is pushed, so the sine arrives at least a
        // block late. That shifts only its phase, which the amplitude below does not depend on.
        model.renderInputs (in1.data(), in2.data(), block);
        for (int i = 0; i < block; ++i)
        {
            const int t = start + i;
            // Whole blocks overrun the end, 168448 samples instead of 168000 at 48 kHz, so the
            // count is capped to keep the window at whole cycles.
            if (t >= settle && measured < measure)
            {
                const double w = 2.0 * pi * freq * t / rate;
                s1 += in1[(size_t) i] * std::sin (w);
                c1 += in1[(size_t) i] * std::cos (w);
                s2 += in2[(size_t) i] * std::sin (w);
                c2 += in2[(size_t) i] * std::cos (w);
                ++measured;
            }
            out[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * freq * t / rate));
        }
        outputs[(size_t) output] = out.data();
        model.pushOutputs (outputs.data(), (int) outputs.size(), block);
    }
    // Over N samples a sine of amplitude A gives a hypot of A * N / 2 whatever its phase: 24000
    // over 96000 samples means 0.5.
    return {2.0 * std::hypot (s1, c1) / measured, 2.0 * std::hypot (s2, c2) / measured};
}
} // namespace

TEST (SimImpedanceJig, VoltagesAcrossSpeakerAndResistorFollowTheModel)
{
    struct Case
    {
        double leMh, freq, rate;
    };
    const Case cases[] = {
        {0.0, 50.0, 48000.0},    {0.0, 20.0, 48000.0},    {0.0, 120.0, 48000.0},   {0.0, 1000.0, 48000.0},
        {0.5, 50.0, 48000.0},    {0.5, 1000.0, 48000.0},  {0.5, 20000.0, 48000.0}, {0.5, 20000.0, 44100.0},
        {0.5, 20000.0, 96000.0}, {1.0, 10000.0, 44100.0}, {1.0, 19000.0, 48000.0}, {0.0, 20000.0, 44100.0},
        {1.0, 50.0, 96000.0},
    };

    for (const auto& c : cases)
    {
        SimScene scene;
        scene.noiseDb = -200.0;
        scene.impedance.enabled = true;
        scene.impedance.output = 2;
        scene.impedance.leMh = c.leMh;
        const auto [speaker, reference] = measureAt (scene, 2, c.freq, c.rate);
        const double expected = truthOhm (scene.impedance, c.freq);
        // The two shares add up to the drive (0.5) and their ratio is Z / R_ref.
        EXPECT_NEAR (speaker / reference * scene.impedance.rRefOhm, expected, 0.005 * expected)
            << "Le " << c.leMh << " mH at " << c.freq << " Hz, " << c.rate << " Hz";
        // Z is added to the resistor as a complex number, since its phase matters to the sum. This
        // check also catches a gain error common to both inputs, which cancels in the ratio above.
        const double referenceShare = 0.5 * scene.impedance.rRefOhm /
                                      std::abs (truthZ (scene.impedance, c.freq) + scene.impedance.rRefOhm);
        EXPECT_NEAR (reference, referenceShare, 0.005 * referenceShare)
            << "Le " << c.leMh << " mH at " << c.freq << " Hz, " << c.rate << " Hz";
    }

    SimScene example;
    example.impedance.enabled = true;
    EXPECT_NEAR (example.impedance.magnitudeAt (50.0), 66.0, 1e-9); // Re + Res = 6 + 6 * 5 / 0.5
    EXPECT_NEAR (example.impedance.magnitudeAt (1000.0), truthOhm (example.impedance, 1000.0), 1e-9);
}

TEST (SimImpedanceJig, SceneKeyIsReadCheckedAndWrittenBack)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (SimScene::fromJson (R"({"impedance": {"output": 3, "rRefOhm": 10, "reOhm": 3.2, "fsHz": 80,
                                        "qms": 4, "qes": 0.6, "leMh": 0.4}})",
                                     scene, error))
        << error;
    // The JSON has no "enabled" key: the presence of the impedance object turns the jig on.
    EXPECT_TRUE (scene.impedance.enabled);
    EXPECT_EQ (scene.impedance.output, 3);
    EXPECT_DOUBLE_EQ (scene.impedance.rRefOhm, 10.0);
    EXPECT_DOUBLE_EQ (scene.impedance.reOhm, 3.2);
    EXPECT_DOUBLE_EQ (scene.impedance.fsHz, 80.0);
    EXPECT_DOUBLE_EQ (scene.impedance.qms, 4.0);
    EXPECT_DOUBLE_EQ (scene.impedance.qes, 0.6);
    EXPECT_DOUBLE_EQ (scene.impedance.leMh, 0.4);

    SimScene again;
    ASSERT_TRUE (SimScene::fromJson (scene.toJson(), again, error)) << error;
    EXPECT_EQ (again.toJson(), scene.toJson());
    EXPECT_FALSE (SimScene::defaultCar().impedance.enabled);
    // Writing the key for a disabled jig would turn it on when the text is read back.
    EXPECT_FALSE (SimScene::defaultCar().toJson().contains ("impedance"));

    const char* bad[][2] = {
        {R"({"impedance": 5})", "\"impedance\""},
        {R"({"impedance": {"output": 16}})", "\"impedance.output\""},
        {R"({"impedance": {"qes": 0}})", "\"impedance.qes\""},
        {R"({"impedance": {"rRefOhm": "big"}})", "\"impedance.rRefOhm\""},
        {R"({"impedance": {"leMh": -1}})", "\"impedance.leMh\""},
    };
    for (const auto& c : bad)
    {
        // The rows share error, but the expected keys include their quotes and all differ, so a
        // message left over from an earlier row cannot pass.
        SimScene s;
        EXPECT_FALSE (SimScene::fromJson (c[0], s, error)) << c[0];
        EXPECT_TRUE (error.contains (c[1])) << c[0] << " -> " << error;
    }
}

TEST (SimImpedanceJig, DividerFollowsTheModelUpTo20kHzAtEveryRate)
{
    // The ratio of the two shares is Z / R_ref: compared as complex numbers (magnitude and phase) on a
    // logarithmic grid from 20 Hz to 20 kHz.
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
        for (double leMh : {0.0, 0.1, 0.5, 1.0})
            for (double rRef : {100.0, 10.0})
            {
                SimScene::Impedance model;
                model.enabled = true;
                model.leMh = leMh;
                model.rRefOhm = rRef;
                SimImpedanceJig jig;
                jig.design (model, rate, 256);
                double worst = 0.0, worstHz = 0.0, worstShare = 0.0;
                for (int i = 0; i <= 300; ++i)
                {
                    // Each step multiplies the frequency by the same factor: i = 0, 100, 200 and
                    // 300 give 20, 200, 2000 and 20000 Hz.
                    const double f = 20.0 * std::pow (1000.0, i / 300.0);
                    const auto z = truthZ (model, f);
                    const auto measured = jig.speakerResponse (f) / jig.referenceResponse (f) * rRef;
                    // The complex difference counts phase too: 0.002 rad, about 0.11 degrees, is
                    // enough to reach the limit.
                    const double error = std::abs (measured - z) / std::abs (z);
                    if (error > worst)
                    {
                        worst = error;
                        worstHz = f;
                    }
                    // Where Z is 66 ohm the share is 100 / 166 = 0.60 with a 100 ohm resistor and
                    // 10 / 76 = 0.13 with 10 ohm.
                    const auto share = rRef / (z + rRef);
                    worstShare = std::max (worstShare,
                                           std::abs (jig.referenceResponse (f) - share) / std::abs (share));
                }
                EXPECT_LT (worst, 0.002) << "Le " << leMh << " mH, R_ref " << rRef << ", " << rate
                                         << " Hz: " << 100.0 * worst << " % at " << worstHz << " Hz";
                EXPECT_LT (worstShare, 0.002) << "Le " << leMh << " mH, R_ref " << rRef << ", " << rate;
            }
}
