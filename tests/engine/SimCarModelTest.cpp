#include <gtest/gtest.h>

#include "engine/SimCarModel.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SimTestSignals.h"

#include <cmath>
#include <functional>
#include <numeric>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

SimScene quietScene (std::vector<SimScene::Speaker> speakers)
{
    SimScene scene;
    scene.noiseDb = -200.0;
    scene.speakers = std::move (speakers);
    scene.input2 = SimScene::Input2::silence;
    return scene;
}

struct Run
{
    std::vector<float> in1, in2;
    std::vector<std::vector<float>> played;
};

/** Runs the model for `length` samples; `signal(channel, t)` gives what each output plays. */
Run runModel (const SimScene& scene, double rate, int block, int length,
              const std::function<float (int, int)>& signal)
{
    SimCarModel model;
    model.prepare (scene, rate, block);
    Run run;
    run.in1.resize ((size_t) length);
    run.in2.resize ((size_t) length);
    run.played.assign ((size_t) SimScene::numOutputs, std::vector<float> ((size_t) length + (size_t) block));
    std::vector<const float*> outputs ((size_t) SimScene::numOutputs);
    for (int start = 0; start < length; start += block)
    {
        std::vector<float> a ((size_t) block), b ((size_t) block);
        model.renderInputs (a.data(), b.data(), block);
        for (int i = 0; i < block && start + i < length; ++i)
        {
            run.in1[(size_t) (start + i)] = a[(size_t) i];
            run.in2[(size_t) (start + i)] = b[(size_t) i];
        }
        for (int c = 0; c < SimScene::numOutputs; ++c)
        {
            for (int i = 0; i < block; ++i)
                run.played[(size_t) c][(size_t) (start + i)] = signal (c, start + i);
            outputs[(size_t) c] = run.played[(size_t) c].data() + start;
        }
        model.pushOutputs (outputs.data(), (int) outputs.size(), block);
    }
    return run;
}

/** Amplitude and phase of one frequency in x[from, from + count): x ~ a sin(wt) + b cos(wt). */
std::pair<double, double> sineFit (const std::vector<float>& x, int from, int count, double freq, double rate)
{
    double s = 0.0, c = 0.0;
    for (int t = from; t < from + count; ++t)
    {
        const double w = 2.0 * pi * freq * t / rate;
        s += x[(size_t) t] * std::sin (w);
        c += x[(size_t) t] * std::cos (w);
    }
    return {2.0 * s / count, 2.0 * c / count};
}

double amplitudeAt (const std::vector<float>& x, int from, int count, double freq, double rate)
{
    auto [a, b] = sineFit (x, from, count, freq, rate);
    return std::hypot (a, b);
}

std::function<float (int, int)> sineOn (int output, double freq, double rate, double amplitude = 0.5)
{
    return [=] (int c, int t)
    { return c == output ? (float) (amplitude * std::sin (2.0 * pi * freq * t / rate)) : 0.0f; };
}
} // namespace

TEST (SimCarModel, SpeakersArriveAtTheirFractionalDelayWithTheirGainAndPolarity)
{
    struct Case
    {
        double rate;
        int block;
        int latency;
        double delayMs, gainDb;
        int polarity;
        double tolerance;
    };
    const Case cases[] = {
        {48000.0, 512, 256, 1.25, -6.0, 1, 0.01},
        {48000.0, 64, 0, 0.3333, 0.0, -1, 0.01},
        {44100.0, 256, 100, 2.0104, -12.0, 1, 0.01},
        {96000.0, 2048, 17, 7.77777, -3.0, -1, 0.01},
        {48000.0, 128, 20, 0.01, 0.0, 1, 0.01},
        // No latency and less than a sample of delay leave no history for a long interpolator.
        {48000.0, 128, 0, 0.01, 0.0, 1, 0.05},
    };

    for (const auto& c : cases)
    {
        auto scene = quietScene ({{3, c.delayMs, c.gainDb, c.polarity}});
        scene.latencySamples = c.latency;
        const double freq = 1000.0;
        const int length = (int) c.rate;
        const auto run = runModel (scene, c.rate, c.block, length, sineOn (3, freq, c.rate));

        // Steady state: in1(t) = g p 0.5 sin(w (t - D)), so a = g p 0.5 cos(wD) and b = -g p 0.5 sin(wD).
        auto [a, b] = sineFit (run.in1, length / 2, length / 2, freq, c.rate);
        const double expected = scene.roundTripSamples (c.block) + c.delayMs * c.rate / 1000.0;
        const double period = c.rate / freq;
        double measured = std::atan2 (-b * c.polarity, a * c.polarity) / (2.0 * pi) * period;
        measured += std::round ((expected - measured) / period) * period;
        EXPECT_NEAR (measured, expected, c.tolerance) << c.rate << " Hz, delay " << c.delayMs << " ms";
        EXPECT_NEAR (20.0 * std::log10 (std::hypot (a, b) / 0.5), c.gainDb, 0.02) << c.delayMs;
    }
}

TEST (SimCarModel, LoopbackCableAndReferenceTapAreBitExact)
{
    auto scene = quietScene ({{0, 1.0, 0.0, 1}, {3, 2.0, 0.0, 1}});
    scene.noiseDb = -40.0; // the cable hears no room noise
    scene.loopback = true;
    scene.latencySamples = 300;
    scene.input2 = SimScene::Input2::reference;
    scene.input2Output = 5;
    const int block = 256, length = 8192;
    const auto noise = tzo::test::whiteNoise (length + block, 0.9f);
    const auto run = runModel (scene, 48000.0, block, length,
                               [&] (int c, int t) { return noise[(size_t) t] * (float) (c + 1); });

    const int roundTrip = scene.roundTripSamples (block);
    int mismatches = 0;
    for (int t = 0; t < length; ++t)
    {
        const float expected1 = t >= roundTrip ? run.played[0][(size_t) (t - roundTrip)] : 0.0f;
        const float expected2 = t >= roundTrip ? run.played[5][(size_t) (t - roundTrip)] : 0.0f;
        mismatches += run.in1[(size_t) t] != expected1 || run.in2[(size_t) t] != expected2;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (SimCarModel, SecondInputSilenceOrASecondMicrophone)
{
    auto scene = quietScene ({{1, 0.5, -6.0, 1}});
    const double rate = 48000.0, freq = 500.0;
    const int length = 48000;

    scene.input2 = SimScene::Input2::silence;
    auto run = runModel (scene, rate, 512, length, sineOn (1, freq, rate));
    EXPECT_LT (tzo::test::rmsDb (run.in2.data(), run.in2.size()), -300.0 + 1.0);

    // The second microphone hears input 1 input2DelayMs later and input2GainDb louder.
    scene.input2 = SimScene::Input2::mic;
    scene.input2DelayMs = 0.4321;
    scene.input2GainDb = -4.0;
    run = runModel (scene, rate, 512, length, sineOn (1, freq, rate));
    auto [a1, b1] = sineFit (run.in1, length / 2, length / 2, freq, rate);
    auto [a2, b2] = sineFit (run.in2, length / 2, length / 2, freq, rate);
    const double lagSamples = (std::atan2 (-b2, a2) - std::atan2 (-b1, a1)) / (2.0 * pi) * rate / freq;
    EXPECT_NEAR (std::remainder (lagSamples, rate / freq), 0.4321 * rate / 1000.0, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (std::hypot (a2, b2) / std::hypot (a1, b1)), -4.0, 0.02);
}

TEST (SimCarModel, BandFiltersAreSecondOrderButterworth)
{
    struct Case
    {
        double hpHz, lpHz, freq;
    };
    const double rate = 48000.0;
    const Case cases[] = {
        {100.0, 0.0, 100.0},   {100.0, 0.0, 50.0},   {100.0, 0.0, 4000.0},   {0.0, 1000.0, 1000.0},
        {0.0, 1000.0, 2000.0}, {0.0, 1000.0, 100.0}, {0.0, 30000.0, 1000.0}, {30000.0, 0.0, 1000.0},
    };
    for (const auto& c : cases)
    {
        SimScene::Speaker s;
        s.output = 2;
        s.hpHz = c.hpHz;
        s.lpHz = c.lpHz;
        const auto run = runModel (quietScene ({s}), rate, 512, 96000, sineOn (2, c.freq, rate));
        const double amplitude = amplitudeAt (run.in1, 48000, 48000, c.freq, rate) / 0.5;

        // Bilinear Butterworth: |H|^2 = 1 / (1 + W^4), W = tan(pi f / fs) / tan(pi fc / fs) (inverted for a
        // high-pass). At or above Nyquist a low-pass is no filter and a high-pass leaves nothing.
        auto warped = [rate] (double f) { return std::tan (pi * f / rate); };
        double expected = 1.0;
        if (c.hpHz >= 0.49 * rate)
            expected = 0.0;
        else if (c.hpHz > 0.0)
            expected = 1.0 / std::sqrt (1.0 + std::pow (warped (c.hpHz) / warped (c.freq), 4));
        if (c.lpHz > 0.0 && c.lpHz < 0.49 * rate)
            expected = 1.0 / std::sqrt (1.0 + std::pow (warped (c.freq) / warped (c.lpHz), 4));
        EXPECT_NEAR (amplitude, expected, 0.002) << "hp " << c.hpHz << " lp " << c.lpHz << " at " << c.freq;
        if (c.freq == c.hpHz || c.freq == c.lpHz)
        {
            EXPECT_NEAR (20.0 * std::log10 (amplitude), -3.01, 0.02);
        }
    }
}

TEST (SimCarModel, NonLinearityAddsTheHarmonicsOfItsPolynomial)
{
    const double rate = 48000.0, freq = 1000.0, amplitude = 0.5, h2 = 0.1, h3 = 0.2, gainDb = -6.0;
    SimScene::Speaker s;
    s.output = 0;
    s.gainDb = gainDb;
    s.h2 = h2;
    s.h3 = h3;
    const auto run = runModel (quietScene ({s}), rate, 512, 48000, sineOn (0, freq, rate, amplitude));
    const double g = std::pow (10.0, gainDb / 20.0);

    // x + h2 x^2 + h3 x^3 for x = A sin: fundamental A + 3 h3 A^3 / 4, second h2 A^2 / 2, third h3 A^3 / 4.
    EXPECT_NEAR (amplitudeAt (run.in1, 24000, 24000, freq, rate),
                 g * (amplitude + 0.75 * h3 * std::pow (amplitude, 3)), 1.0e-4);
    EXPECT_NEAR (amplitudeAt (run.in1, 24000, 24000, 2 * freq, rate), g * h2 * amplitude * amplitude / 2,
                 1.0e-4);
    EXPECT_NEAR (amplitudeAt (run.in1, 24000, 24000, 3 * freq, rate), g * h3 * std::pow (amplitude, 3) / 4,
                 1.0e-4);
    EXPECT_LT (amplitudeAt (run.in1, 24000, 24000, 4 * freq, rate), 1.0e-5);
}

TEST (SimCarModel, ReverberationTailStartsTwentyDecibelsDownAndDecaysOverRt60)
{
    const double rate = 48000.0, rt60Ms = 200.0;
    SimScene::Speaker s;
    s.output = 0;
    s.delayMs = 1.0; // a whole number of samples: the direct sound is one sample
    s.rt60Ms = rt60Ms;
    const int block = 512;
    auto scene = quietScene ({s});
    const auto run =
        runModel (scene, rate, block, 24000, [] (int c, int t) { return c == 0 && t == 0 ? 1.0f : 0.0f; });

    const int direct = scene.roundTripSamples (block) + 48;
    EXPECT_FLOAT_EQ (run.in1[(size_t) direct], 1.0f);
    const int tailStart = direct + 128; // one 128-sample partition at 48 kHz
    for (int t = direct + 1; t < tailStart; ++t)
        ASSERT_LT (std::abs (run.in1[(size_t) t]), 1.0e-6f) << t;

    auto windowDb = [&] (double fromMs, double lengthMs)
    {
        const auto from = (size_t) (tailStart + fromMs * rate / 1000.0);
        return tzo::test::rmsDb (run.in1.data() + from, (size_t) (lengthMs * rate / 1000.0));
    };
    EXPECT_NEAR (windowDb (0.0, 4.0), -20.0, 1.5);
    // 60 dB per rt60: 30 dB between 20 ms and 120 ms windows of a 200 ms tail.
    EXPECT_NEAR (windowDb (20.0, 10.0) - windowDb (120.0, 10.0), 30.0, 3.0);
    EXPECT_LT (windowDb (205.0, 10.0), -200.0);
}

TEST (SimCarModel, ReverberationTailPassesTheSpeakersBandAndStartsTwentyDecibelsBelowItsDirectSound)
{
    // A tail is what the speaker plays, reflected: a subwoofer's tail holds no treble, a tweeter's no bass,
    // and against the speaker's own direct sound it stands as high as a full-range speaker's does.
    struct Case
    {
        const char* name;
        double hpHz, lpHz;
        std::vector<SimScene::Peak> peaks;
        double inBandLo, inBandHi, outBandLo, outBandHi; // Hz; no out-of-band check when outBandHi is 0
    };
    const Case cases[] = {
        {"full range", 0.0, 0.0, {}, 100.0, 10000.0, 0.0, 0.0},
        {"tweeter", 3000.0, 0.0, {}, 4000.0, 16000.0, 50.0, 200.0},
        {"subwoofer", 0.0, 80.0, {}, 30.0, 80.0, 2000.0, 8000.0},
        {"subwoofer with a resonance", 0.0, 80.0, {{45.0, 6.0, 3.0}}, 30.0, 80.0, 2000.0, 8000.0},
        {"midwoofer with resonances",
         70.0,
         3000.0,
         {{250.0, 6.0, 2.0}, {1200.0, -5.0, 3.0}},
         200.0,
         2000.0,
         12000.0,
         20000.0},
    };
    const double rate = 48000.0, rt60Ms = 3000.0;
    const int block = 512, length = (int) (rate * 3.2);
    const auto impulse = [] (int c, int t) { return c == 0 && t == 0 ? 1.0f : 0.0f; };

    // The direct sound peaks at 1 and the tail's RMS starts at 0.1 and falls 60 dB over rt60: its energy is
    // 0.01 times the sum of the squared envelope.
    const double rt60Samples = rt60Ms * rate / 1000.0;
    const double envelopeEnergy = (1.0 - 1.0e-6) / (1.0 - std::pow (10.0, -6.0 / rt60Samples));
    const double expectedTailDb = 10.0 * std::log10 (0.01 * envelopeEnergy);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimScene::Speaker s;
        s.output = 0;
        s.delayMs = 1.0;
        s.hpHz = c.hpHz;
        s.lpHz = c.lpHz;
        s.peaks = c.peaks;
        const auto direct = runModel (quietScene ({s}), rate, block, length, impulse).in1;
        s.rt60Ms = rt60Ms;
        const auto withTail = runModel (quietScene ({s}), rate, block, length, impulse).in1;

        std::vector<float> tail (withTail.size());
        double peak = 0.0, tailEnergy = 0.0;
        for (size_t t = 0; t < tail.size(); ++t)
        {
            tail[t] = withTail[t] - direct[t];
            peak = std::max (peak, (double) std::abs (direct[t]));
            tailEnergy += (double) tail[t] * tail[t];
        }
        // Scatter of the noise tail's energy: under 0.5 dB for the narrowest band's few hundred degrees of
        // freedom; 2 dB is four times that.
        EXPECT_NEAR (10.0 * std::log10 (tailEnergy / (peak * peak)), expectedTailDb, 2.0);

        if (c.outBandHi > 0.0)
        {
            const auto tailBands = tzo::test::bandEnergiesDb (
                tail, rate, {{c.inBandLo, c.inBandHi}, {c.outBandLo, c.outBandHi}});
            const auto directBands = tzo::test::bandEnergiesDb (
                direct, rate, {{c.inBandLo, c.inBandHi}, {c.outBandLo, c.outBandHi}});
            EXPECT_NEAR (tailBands[1] - tailBands[0], directBands[1] - directBands[0], 3.0);
            EXPECT_LT (tailBands[1] - tailBands[0], -20.0);
        }
    }
}

// A car does not change with the interface's rate: each of the default car's tails adds to its direct sound,
// at 44.1, 48 and 96 kHz alike, the energy it adds at 48 kHz, where it starts 20 dB below the direct sound's
// peak as heard through the speaker's band and falls 60 dB over rt60.
TEST (SimCarModel, DefaultCarsTailsAddTheSameEnergyToTheDirectSoundAtEveryRate)
{
    auto car = SimScene::defaultCar();
    const auto impulse = [] (int c, int t) { return t == 0 && c < SimScene::numOutputs ? 1.0f : 0.0f; };
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (auto s : car.speakers)
        {
            if (s.rt60Ms <= 0.0)
                continue;
            SCOPED_TRACE ("speaker on output " + std::to_string (s.output + 1) + " at " +
                          std::to_string (rate));
            s.h2 = s.h3 = 0.0; // nothing but the tail tells the two runs apart

            const double rt60Samples = s.rt60Ms * 48.0, length48 = std::ceil (rt60Samples);
            const double envelopeEnergy = (1.0 - std::pow (10.0, -6.0 * length48 / rt60Samples)) /
                                          (1.0 - std::pow (10.0, -6.0 / rt60Samples));
            const double expectedDb =
                10.0 *
                std::log10 (0.01 * juce::square (tzo::test::bandPeakToRms (s, 48000.0)) * envelopeEnergy);

            // The tail alone: the car with it less the car without it.
            auto heard = [&] (const SimScene::Speaker& speaker)
            { return runModel (quietScene ({speaker}), rate, 512, (int) (0.6 * rate), impulse).in1; };
            auto dry = s;
            dry.rt60Ms = 0.0;
            const auto direct = heard (dry), withTail = heard (s);
            double directEnergy = 0.0, tailEnergy = 0.0;
            for (size_t t = 0; t < direct.size(); ++t)
            {
                directEnergy += juce::square ((double) direct[t]);
                tailEnergy += juce::square ((double) withTail[t] - direct[t]);
            }
            const double measuredDb = 10.0 * std::log10 (tailEnergy / directEnergy);

            // The car's tail is one draw of noise: its energy scatters from draw to draw this much.
            const auto directs = tzo::test::directResponses ({s}, rate);
            const auto& d = directs[0];
            const double directTruth = std::inner_product (d.begin(), d.end(), d.begin(), 0.0);
            const auto scatter =
                tzo::test::overDraws ({s}, rate,
                                      [&] (const std::vector<double>& h)
                                      {
                                          double sum = 0.0;
                                          for (size_t t = 0; t < h.size(); ++t)
                                              sum += juce::square (h[t] - d[t]);
                                          return std::vector<double>{10.0 * std::log10 (sum / directTruth)};
                                      })[0];
            EXPECT_NEAR (measuredDb, expectedDb, tzo::test::fourTailSigmas (scatter))
                << "sigma " << scatter.sigma << " dB";
        }
}

TEST (SimCarModel, BackgroundNoiseIsPinkAtTheSceneLevel)
{
    const double rate = 48000.0;
    for (double noiseDb : {-70.0, -35.5})
    {
        auto scene = quietScene ({{0, 1.0, 0.0, 1}});
        scene.noiseDb = noiseDb;
        const int length = 1 << 18;
        const auto run = runModel (scene, rate, 1024, length, [] (int, int) { return 0.0f; });
        EXPECT_NEAR (tzo::test::rmsDb (run.in1.data(), run.in1.size()), noiseDb, 0.3);

        // Pink: the same power in every octave (white noise would rise 3 dB per octave).
        const int order = 14, n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<double> power ((size_t) n / 2 + 1, 0.0);
        std::vector<float> frame ((size_t) (2 * n));
        for (int start = 0; start + n <= length; start += n)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < n; ++i)
                frame[(size_t) i] =
                    run.in1[(size_t) (start + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
            fft.performRealOnlyForwardTransform (frame.data(), true);
            for (int k = 0; k <= n / 2; ++k)
                power[(size_t) k] +=
                    std::pow (frame[(size_t) (2 * k)], 2) + std::pow (frame[(size_t) (2 * k + 1)], 2);
        }
        auto octaveDb = [&] (double lowHz)
        {
            double sum = 0.0;
            for (int k = (int) (lowHz * n / rate); k < (int) (2 * lowHz * n / rate); ++k)
                sum += power[(size_t) k];
            return 10.0 * std::log10 (sum);
        };
        const double reference = octaveDb (1000.0);
        for (double low : {62.5, 250.0, 4000.0, 8000.0})
            EXPECT_NEAR (octaveDb (low), reference, 1.0) << "octave from " << low << " Hz";
    }
}

TEST (SimCarModel, PeakingSectionsShapeTheSpeakersResponse)
{
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.peaks = {{1000.0, 6.0, 2.0}, {8000.0, -4.0, 4.0}};
    const auto scene = quietScene ({speaker});
    const double rate = 48000.0;
    const int length = 48000;

    struct Case
    {
        double freq, expectedDb, toleranceDb;
    };
    // Gains of the two sections at each frequency, from the sections' own definition: the full height at
    // the centre and almost nothing two octaves away from either.
    for (auto c : {Case{1000.0, 6.0, 0.05}, Case{8000.0, -4.0, 0.05}, Case{100.0, 0.0, 0.1}})
    {
        auto run = runModel (scene, rate, 512, length, sineOn (0, c.freq, rate));
        auto level = 20.0 * std::log10 (amplitudeAt (run.in1, length / 2, length / 2, c.freq, rate) / 0.5);
        EXPECT_NEAR (level, c.expectedDb, c.toleranceDb) << c.freq;
    }
}
