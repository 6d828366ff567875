#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "engine/TransferFunctionAnalyser.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
std::vector<float> noise (size_t n, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> v (n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

/** A period of noise for a periodic reference: it plays nothing at DC. */
std::vector<float> periodicNoise (size_t n, juce::int64 seed)
{
    auto v = noise (n, seed);
    double mean = 0.0;
    for (auto x : v)
        mean += x / (float) n;
    for (auto& x : v)
        x -= (float) mean;
    return v;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

// Feeds frames of a continuous signal pair the way the worker cuts them (hop N/2), straight into the maths.
// measurement(i) gives the measured sample at time i from the reference signal.
void feedFrames (TransferFunctionAnalyser& a, const std::vector<float>& reference,
                 const std::vector<float>& measurement, int frames)
{
    const int N = 1 << a.fftOrder.load();
    for (int f = 0; f < frames; ++f)
    {
        const size_t start = (size_t) f * (size_t) N / 2;
        a.analyseFrame (reference.data() + start, measurement.data() + start);
    }
}

std::vector<float> delayed (const std::vector<float>& x, int d, float gain = 1.0f)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t i = (size_t) d; i < x.size(); ++i)
        y[i] = gain * x[i - (size_t) d];
    return y;
}
} // namespace

TEST (TransferFunctionAnalyser, IdenticalSignalsGiveUnityAndKeepTheDirectSound)
{
    TransferFunctionAnalyser a;
    const auto x = noise (16384 * 12, 1);
    feedFrames (a, x, x, 20);

    ASSERT_TRUE (a.newResults.load());
    const auto r = a.getResults();
    EXPECT_FALSE (a.newResults.load());
    ASSERT_TRUE (r.valid);
    ASSERT_EQ (r.magnitudeDb.size(), 8193u);
    for (size_t k = 1; k < r.magnitudeDb.size(); ++k)
    {
        ASSERT_NEAR (r.magnitudeDb[k], 0.0f, 1e-3f) << k;
        ASSERT_NEAR (r.phaseDeg[k], 0.0f, 1e-2f) << k;
        ASSERT_NEAR (r.coherence[k], 1.0f, 1e-5f) << k;
        ASSERT_NEAR (r.groupDelayMs[k], 0.0f, 1e-3f) << k;
    }
    EXPECT_EQ (r.latencyMs, 0.0f);
    EXPECT_EQ (r.peakMs, 0.0f);
    EXPECT_EQ (r.sampleRate, 48000.0);

    // 5 ms before and 150 ms after the peak; the peak itself is not faded away.
    EXPECT_EQ (r.peakIndex, 240);
    ASSERT_EQ (r.ir.size(), 240u + 7200u);
    EXPECT_NEAR (r.ir[240], 1.0f, 1e-6f);
    EXPECT_EQ (r.ir[0], 0.0f);
}

TEST (TransferFunctionAnalyser, MeasuresDelayGainAndPolarity)
{
    const auto x = noise (16384 * 12, 2);
    struct Case
    {
        int delay;
        float gain;
    };
    for (auto c : {Case{480, 1.0f}, Case{37, -0.5f}, Case{2047, 0.25f}})
    {
        TransferFunctionAnalyser a;
        const auto y = delayed (x, c.delay, c.gain);
        feedFrames (a, x, y, 20);
        const auto r = a.getResults();
        ASSERT_TRUE (r.valid);
        EXPECT_NEAR (r.latencyMs, c.delay / 48.0, 1e-4) << c.delay;
        const auto expectedDb = 20.0f * std::log10 (std::abs (c.gain));
        for (size_t k = 200; k < 8000; k += 97)
        {
            EXPECT_NEAR (r.magnitudeDb[k], expectedDb, 0.2f) << c.delay << " bin " << k;
            EXPECT_NEAR (std::abs (r.phaseDeg[k]), c.gain > 0 ? 0.0f : 180.0f, 1.0f)
                << c.delay << " bin " << k;
            EXPECT_GT (r.coherence[k], 0.9f) << c.delay << " bin " << k;
        }
        EXPECT_NEAR (r.ir[(size_t) r.peakIndex], c.gain > 0 ? 1.0f : -1.0f, 1e-6f) << c.delay;
    }
}

TEST (TransferFunctionAnalyser, ResidualDelayShowsInGroupDelayPeakAndImpulse)
{
    // A faint first frame without delay fixes the estimate at 0; the 5-sample delay of the frames that
    // follow then stays in the response.
    TransferFunctionAnalyser a;
    const auto first = noise (16384, 7);
    std::vector<float> faint (first);
    for (auto& v : faint)
        v *= 1.0e-4f;
    a.analyseFrame (first.data(), faint.data());

    const auto x = noise (16384 * 12, 3);
    const auto y = delayed (x, 5);
    feedFrames (a, x, y, 19);
    const auto r = a.getResults();
    ASSERT_TRUE (r.valid);
    EXPECT_NEAR (r.latencyMs, 5.0 / 48.0, 1e-6);
    EXPECT_NEAR (r.peakMs, 5.0 / 48.0, 1e-3);
    // The window starts 5 ms before the peak, taking what precedes time zero from the end of the transform.
    EXPECT_EQ (r.peakIndex, 240);
    EXPECT_NEAR (r.ir[240], 1.0f, 1e-6f);
    EXPECT_LT (std::abs (r.ir[235]), 0.05f);
    double sum = 0.0;
    for (size_t k = 100; k < 7000; ++k)
        sum += r.groupDelayMs[k];
    EXPECT_NEAR (sum / 6900.0, 5.0 / 48.0, 1e-3);
}

TEST (TransferFunctionAnalyser, UnusableInputPublishesNothing)
{
    const auto x = noise (16384 * 14, 4);
    auto withNan = x;
    withNan[20000] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> silence (x.size(), 0.0f);

    struct Case
    {
        const char* name;
        const std::vector<float>* reference;
        double rate;
    };
    for (auto c : {Case{"silent reference", &silence, 48000.0}, Case{"no sample rate", &x, 0.0},
                   Case{"rate not a number", &x, std::numeric_limits<double>::quiet_NaN()}})
    {
        TransferFunctionAnalyser a;
        a.sampleRate = c.rate;
        feedFrames (a, *c.reference, x, 24);
        EXPECT_FALSE (a.newResults.load()) << c.name;
        EXPECT_FALSE (a.getResults().valid) << c.name;
    }

    // Frames holding a NaN are left out of the average; the others still give clean results.
    TransferFunctionAnalyser a;
    feedFrames (a, withNan, withNan, 24);
    const auto r = a.getResults();
    ASSERT_TRUE (r.valid);
    for (size_t k = 1; k < r.magnitudeDb.size(); ++k)
        ASSERT_NEAR (r.magnitudeDb[k], 0.0f, 1e-3f) << k;
    EXPECT_LT (a.getFramesAveraged(), 24);
}

TEST (TransferFunctionAnalyser, DelayEstimateFindsNonNegativeLags)
{
    const auto x = noise (16384, 5);
    for (int d : {0, 1, 480, 2047})
    {
        const auto y = delayed (x, d);
        EXPECT_EQ (TransferFunctionAnalyser::estimateDelay (x.data(), y.data(), 16384, 48000.0), d);
    }
    const auto y = delayed (x, 100);
    EXPECT_EQ (TransferFunctionAnalyser::estimateDelay (x.data(), y.data(), 511, 48000.0), 0);
    EXPECT_EQ (TransferFunctionAnalyser::estimateDelay (x.data(), y.data(), 16384, 0.0), 0);
    // At 1 kHz only lags below 0.3 s = 300 samples are searched.
    EXPECT_EQ (TransferFunctionAnalyser::estimateDelay (x.data(), y.data(), 4096, 1000.0), 100);
}

TEST (TransferFunctionAnalyser, DelayBeyondTheLagsSearchedIsNotFound)
{
    // At 48 kHz with frames of 4096 samples or more, lags 0 ... 2047 are searched.
    EXPECT_EQ (TransferFunctionAnalyser::longestFindableDelay (16384, 48000.0), 2047);
    EXPECT_EQ (TransferFunctionAnalyser::longestFindableDelay (4096, 1000.0), 299);

    const auto x = noise (220000, 5);
    struct Case
    {
        const char* name;
        std::vector<float> measurement;
        bool found;
        int samples;
    };
    std::vector<float> silence (x.size(), 0.0f), other = noise (x.size(), 99);
    std::vector<float> buried = delayed (x, 480, 0.3f);
    for (size_t i = 0; i < buried.size(); ++i)
        buried[i] += other[i]; // about -10 dB of signal in noise
    const Case cases[] = {
        {"480 samples", delayed (x, 480), true, 480},
        {"2000 samples", delayed (x, 2000, -1.0f), true, 2000},
        {"480 samples in noise", buried, true, 480},
        {"2100 samples", delayed (x, 2100), false, -1},
        {"one second", delayed (x, 48000), false, -1},
        {"unrelated noise", other, false, -1},
        {"silence", silence, false, -1},
    };
    for (const auto& c : cases)
    {
        const auto estimate = TransferFunctionAnalyser::findDelay (
            x.data() + 60000, c.measurement.data() + 60000, 16384, 48000.0);
        EXPECT_EQ (estimate.found, c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ (estimate.samples, c.samples) << c.name;
        }
    }

    // The analyser publishes such a measurement as not found, with the reach.
    TransferFunctionAnalyser a;
    const auto far = delayed (x, 48000);
    feedFrames (a, x, far, 20);
    ASSERT_TRUE (a.newResults.load());
    const auto r = a.getResults();
    EXPECT_TRUE (r.valid);
    EXPECT_FALSE (r.delayFound);
    EXPECT_NEAR (r.delayReachMs, 2047 / 48.0, 1e-3);

    // A measurement within reach is found (and stays so until the next reset).
    a.reset();
    feedFrames (a, x, delayed (x, 480), 20);
    EXPECT_TRUE (a.getResults().delayFound);
    EXPECT_NEAR (a.getResults().latencyMs, 10.0f, 0.05f);

    // Frames in which the delay does not show (the microphone has not heard the signal yet) are followed by
    // frames in which it does: the delay is found then, and the averages hold only the aligned frames.
    a.reset();
    a.analyseFrame (x.data(), silence.data());
    a.analyseFrame (x.data() + 8192, other.data());
    feedFrames (a, x, delayed (x, 480), 20);
    const auto late = a.getResults();
    EXPECT_TRUE (late.valid);
    EXPECT_TRUE (late.delayFound);
    EXPECT_NEAR (late.latencyMs, 10.0f, 0.05f);
    EXPECT_NEAR (late.magnitudeDb[1000], 0.0f, 0.1f);
}

TEST (TransferFunctionAnalyser, FirstResultsArriveWithTheTwentiethFrame)
{
    // Pushed in blocks of 512 while the worker keeps up: frames at 5N/4 and then every N/2 samples,
    // so the twentieth frame, and the first results, come at 5N/4 + 19 N/2 = 176128 samples.
    TransferFunctionAnalyser a;
    a.fftOrder = 14;
    a.averaging = 0.85f;
    a.reset();
    a.enabled = true;

    const auto x = noise (200000, 6);
    const int N = 16384;
    std::uint64_t pushed = 0, mark = 0;
    int frames = 0;
    while (!a.newResults.load() && pushed < 190000)
    {
        a.pushSamples (x.data() + pushed, x.data() + pushed, 512);
        pushed += 512;
        if (pushed - mark >= (std::uint64_t) (N + N / 4))
        {
            ++frames;
            ASSERT_TRUE (waitFor ([&] { return a.getFramesAveraged() == frames; })) << pushed;
            mark = pushed - N + N / 4;
            if (frames == 20)
            {
                ASSERT_TRUE (waitFor ([&] { return a.newResults.load(); }));
            }
        }
        else
        {
            ASSERT_FALSE (a.newResults.load()) << pushed;
        }
    }
    EXPECT_EQ (pushed, 176128u);
    EXPECT_TRUE (a.getResults().valid);
}

TEST (TransferFunctionAnalyser, IsIdleOnlyOnceEveryDueFrameIsAnalysed)
{
    // After each push the caller waits for isIdle alone; the frames averaged must then be exactly those the
    // samples pushed so far make (the first at 5N/4, then one every N/2), before and after a reset.
    TransferFunctionAnalyser a;
    a.fftOrder = 12;
    a.enabled = true;
    const int N = 4096;
    const auto x = noise (60000, 9);

    for (int round = 0; round < 2; ++round)
    {
        a.reset();
        ASSERT_TRUE (waitFor ([&] { return a.isIdle(); }));
        EXPECT_EQ (a.getFramesAveraged(), 0);

        std::uint64_t pushed = 0, mark = 0;
        int frames = 0;
        while (pushed + 512 <= 30000)
        {
            a.pushSamples (x.data() + pushed, x.data() + pushed, 512);
            pushed += 512;
            if (pushed - mark >= (std::uint64_t) (N + N / 4))
            {
                ++frames;
                mark = pushed - N + N / 4;
            }
            ASSERT_TRUE (waitFor ([&] { return a.isIdle(); })) << pushed;
            ASSERT_EQ (a.getFramesAveraged(), frames) << "round " << round << ", " << pushed << " pushed";
        }
        EXPECT_GT (frames, 8);
    }

    a.enabled = false;
    EXPECT_TRUE (a.isIdle());
}

TEST (TransferFunctionAnalyser, ResetKeepsThePublishedResultsAndStartsOver)
{
    TransferFunctionAnalyser a;
    const auto x = noise (16384 * 12, 7);
    feedFrames (a, x, x, 20);
    ASSERT_TRUE (a.newResults.load());

    a.reset();
    EXPECT_FALSE (a.newResults.load());
    EXPECT_EQ (a.getFramesAveraged(), 0);
    EXPECT_TRUE (a.getResults().valid);

    // A new measurement is averaged from scratch: 19 frames of half gain publish nothing, the 20th does.
    const auto y = delayed (x, 0, 0.5f);
    feedFrames (a, x, y, 19);
    EXPECT_FALSE (a.newResults.load());
    EXPECT_EQ (a.getFramesAveraged(), 19);
    feedFrames (a, x, y, 1);
    ASSERT_TRUE (a.newResults.load());
    EXPECT_NEAR (a.getResults().magnitudeDb[1000], -6.0206f, 1e-3f);

    // A new frame length restarts the averaging as well.
    a.fftOrder = 12;
    feedFrames (a, x, y, 1);
    EXPECT_EQ (a.getFramesAveraged(), 1);
}

TEST (TransferFunctionAnalyser, IgnoresPushesWhileDisabled)
{
    TransferFunctionAnalyser a;
    const auto x = noise (40000, 8);
    for (size_t i = 0; i + 512 <= x.size(); i += 512)
        a.pushSamples (x.data() + i, x.data() + i, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (a.getFramesAveraged(), 0);
    EXPECT_FALSE (a.getResults().valid);

    a.enabled = true;
    for (size_t i = 0; i + 512 <= x.size(); i += 512)
        a.pushSamples (x.data() + i, x.data() + i, 512);
    EXPECT_TRUE (waitFor ([&] { return a.getFramesAveraged() >= 1; }));
}

TEST (TransferFunctionAnalyser, SettingsRecordRoundTrips)
{
    auto a = makeTransferFunctionAnalyser();
    EXPECT_FALSE (a->enabled.load());
    EXPECT_EQ (a->sampleRate.load(), 48000.0);
    const auto d = a->getSettings();
    EXPECT_EQ (d.fftOrder, 14);
    EXPECT_EQ (d.averaging, 0.95f);
    EXPECT_EQ (d.minFrames, 20);
    a->setSettings ({16, 0.92f, 20, 20.0f, 1500.0f, 2});
    EXPECT_EQ (a->fftOrder.load(), 16);
    EXPECT_EQ (a->irPostMs.load(), 1500.0f);
    EXPECT_EQ (a->getSettings().windowType, 2);
    EXPECT_FALSE (a->getSettings().periodicReference);
    a->setSettings ({16, 0.92f, 20, 20.0f, 1500.0f, 3, true});
    EXPECT_TRUE (a->periodicReference.load());
}

TEST (TransferFunctionAnalyser, PeriodicReferenceGivesAResponseAsLongAsTheFrameWhole)
{
    // A reverberant response that lasts most of the frame: a direct sound, then noise falling 60 dB over 3000
    // of the 4096 samples. The reference is one zero-mean period played in a loop, and the microphone has a
    // small offset, so the reference's silent DC bin holds only that offset. In the second case the direct
    // sound comes later than the delay search reaches, after a weaker arrival at 100 samples that the delay
    // is taken from: its response wraps round the end of the frame.
    constexpr int order = 12, N = 1 << order, tailLength = 3000;
    struct Case
    {
        int direct;
        float earlyArrival;
    };
    const auto period = periodicNoise ((size_t) N, 7);
    const auto tail = noise ((size_t) tailLength, 8);

    for (const auto c : {Case{100, 0.0f}, Case{3900, 0.25f}})
    {
        std::vector<float> h ((size_t) N, 0.0f);
        h[(size_t) c.direct] = 1.0f;
        for (int j = 1; j < tailLength; ++j)
            h[(size_t) ((c.direct + j) % N)] =
                0.3f * tail[(size_t) j] * std::pow (10.0f, -3.0f * (float) j / tailLength);
        h[100] += c.earlyArrival;

        const int frames = 24;
        std::vector<float> reference ((size_t) (N * (frames / 2 + 1))), measurement (reference.size());
        for (size_t t = 0; t < reference.size(); ++t)
        {
            reference[t] = period[t % N];
            double y = 0.01; // the offset
            for (int tau = 0; tau < N; ++tau)
                y += h[(size_t) tau] * period[(t + (size_t) (N - tau)) % N];
            measurement[t] = (float) y;
        }

        TransferFunctionAnalyser a;
        a.setSettings ({order, 0.95f, 20, 1.0f, 80.0f, 0, true});
        feedFrames (a, reference, measurement, frames);
        const auto r = a.getResults();
        ASSERT_TRUE (r.valid);
        EXPECT_NEAR (r.latencyMs, c.direct / 48.0, 1e-3) << c.direct;

        // The response as it was, up to the fade-out over the last quarter of the window, within float
        // rounding, and scaled to its peak. The reference plays nothing at DC: the response's mean is the
        // real part of its lowest played bin, as aligned on the delay found (the arrival at 100 samples).
        ASSERT_EQ (r.ir.size(), 48u + 3840u) << c.direct;
        double hMean = 0.0, firstBin = 0.0;
        for (int n = 0; n < N; ++n)
        {
            hMean += h[(size_t) n] / N;
            firstBin +=
                h[(size_t) ((n + 100) % N)] * std::cos (2.0 * juce::MathConstants<double>::pi * n / N);
        }
        const double offset = firstBin / N - hMean;
        const int unfaded = (int) r.ir.size() - (int) r.ir.size() / 4;
        double error = 0.0, energy = 0.0;
        for (int i = r.peakIndex; i < unfaded; ++i)
        {
            const auto truth = (h[(size_t) ((c.direct + i - r.peakIndex) % N)] + offset) / (1.0 + offset);
            error += (r.ir[(size_t) i] - truth) * (r.ir[(size_t) i] - truth);
            energy += truth * truth;
        }
        EXPECT_LT (10.0 * std::log10 (error / energy), -60.0) << c.direct;
    }
}

TEST (TransferFunctionAnalyser, EveryReaderSeesEachPublicationOnceWithoutTakingItFromOthers)
{
    TransferFunctionAnalyser a;
    a.minFrames = 1;
    const auto x = noise (16384 * 6, 11);
    std::uint64_t readerA = a.getPublicationCount(), readerB = a.getPublicationCount();
    TransferFunctionAnalyser::Results r;
    EXPECT_FALSE (a.getResultsIfNewer (r, readerA));
    EXPECT_FALSE (r.valid);

    feedFrames (a, x, x, 1);
    EXPECT_TRUE (a.getResultsIfNewer (r, readerA));
    EXPECT_TRUE (r.valid);
    EXPECT_FALSE (a.getResultsIfNewer (r, readerA)); // seen already
    EXPECT_TRUE (a.newResults.load());               // the shared flag is left for its own reader
    EXPECT_TRUE (a.getResultsIfNewer (r, readerB));

    a.getResults(); // a reader of the shared flag takes it...
    feedFrames (a, x, x, 1);
    EXPECT_TRUE (a.getResultsIfNewer (r, readerB)); // ...and the others still see the next publication
    EXPECT_TRUE (a.getResultsIfNewer (r, readerA));
    EXPECT_TRUE (a.newResults.load());

    a.reset(); // a reset publishes nothing new
    EXPECT_FALSE (a.getResultsIfNewer (r, readerA));
}

TEST (TransferFunctionAnalyser, APeakBeforeTheFoundDelayIsNotAFrameLate)
{
    // A strong low-passed arrival 50 samples before a faint full-band one: the delay search, which weighs
    // every frequency alike, aligns the frames on the faint one, and the response's largest sample then lies
    // before lag 0, at the end of the circular frame. Its latency is still the strong arrival's.
    auto lowPassed = [] (std::vector<float> v)
    {
        const double w = juce::MathConstants<double>::twoPi * 1000.0 / 48000.0,
                     alpha = std::sin (w) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha, b0 = (1.0 - std::cos (w)) / 2.0 / a0, b1 = 2.0 * b0;
        const double a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
        for (int twice = 0; twice < 2; ++twice)
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& s : v)
            {
                const double y = b0 * s + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = s, y2 = y1, y1 = y;
                s = (float) y;
            }
        }
        return v;
    };
    const auto x = noise (16384 * 12, 9);
    const auto low = lowPassed (x);
    const auto strong = delayed (low, 250);
    std::vector<float> high (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        high[i] = x[i] - low[i];
    const auto faint = delayed (high, 300, 0.01f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = strong[i] + faint[i];

    std::vector<float> impulse (4096, 0.0f);
    impulse[0] = 1.0f;
    const auto h = lowPassed (impulse);
    const auto peak =
        std::max_element (h.begin(), h.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    const double expectedMs = (250.0 + (double) (peak - h.begin())) / 48.0;

    TransferFunctionAnalyser a;
    feedFrames (a, x, y, 20);
    const auto r = a.getResults();
    ASSERT_TRUE (r.valid);
    EXPECT_NEAR (r.latencyMs, expectedMs, 0.1);
}

TEST (TransferFunctionAnalyser, ResponseKeepsItsLengthWhereverItsPeakFallsInTheFrame)
{
    // A faint first frame without delay fixes the alignment at lag 0; the frames that follow arrive `lag`
    // samples from there, with an echo of half the level 200 samples after the direct sound. A negative lag
    // puts the peak at the end of the circular frame (58 samples before it: 298 samples were all that was
    // left of the response), where what follows it goes on at the frame's start.
    const auto x = noise (16384 * 12, 12);
    for (const int lag : {0, 5, -1, -58, -300})
    {
        TransferFunctionAnalyser a;
        const auto first = noise (16384, 13);
        std::vector<float> faint (first);
        for (auto& v : faint)
            v *= 1.0e-4f;
        a.analyseFrame (first.data(), faint.data());

        // The reference leaves this much of x on either side: a positive lag reads the past before it, a
        // negative lag the future after it.
        const int lead = 4096;
        std::vector<float> reference (x.begin() + lead, x.end() - lead), measurement (reference.size(), 0.0f);
        for (size_t i = 0; i < measurement.size(); ++i)
        {
            const auto t = (long) i + lead - lag;
            measurement[i] = x[(size_t) t] + 0.5f * x[(size_t) (t - 200)];
        }
        feedFrames (a, reference, measurement, 19);
        const auto r = a.getResults();
        ASSERT_TRUE (r.valid) << lag;

        // 5 ms before and 150 ms after the peak, the direct sound at the peak and the echo after it.
        ASSERT_EQ (r.ir.size(), 240u + 7200u) << lag;
        ASSERT_EQ (r.peakIndex, 240) << lag;
        EXPECT_NEAR (r.ir[240], 1.0f, 1e-6f) << lag;
        EXPECT_NEAR (r.ir[440], 0.5f, 0.02f) << lag;
        EXPECT_LT (std::abs (r.ir[640]), 0.02f) << lag;
    }
}

TEST (TransferFunctionAnalyser, PeriodicFramesAlignedByMovingDelayGuessesAverageAsOne)
{
    // A low unit in a noisy cabin: its sound fills only the lowest bins, the noise all of them, so the phase
    // transform never finds a delay that stands out and the best lag so far moves from frame to frame. Every
    // frame is aligned by the guess of its time; averaged as they are, the frames of earlier guesses would
    // cancel part of the later ones and leave the lowest bins' response low and incoherent.
    constexpr int order = 14, N = 1 << order, delay = 700, frames = 24;
    auto period = noise ((size_t) N, 11);
    // The unit: a two-pole low-pass at about 60 Hz, which rings out within the frame.
    std::vector<double> h ((size_t) N, 0.0);
    {
        const double r = 0.992, w = 2.0 * juce::MathConstants<double>::pi * 60.0 / 48000.0;
        double y1 = 0.0, y2 = 0.0;
        for (int n = 0; n < N; ++n)
        {
            const double y = (n == 0 ? 1.0 : 0.0) + 2.0 * r * std::cos (w) * y1 - r * r * y2;
            h[(size_t) n] = y;
            y2 = y1;
            y1 = y;
        }
    }
    const auto cabin = noise ((size_t) (N * (frames / 2 + 1)), 12);
    std::vector<float> reference (cabin.size()), measurement (cabin.size());
    for (size_t t = 0; t < reference.size(); ++t)
    {
        reference[t] = period[t % N];
        double y = 0.0;
        for (int tau = 0; tau < N; ++tau)
            y += h[(size_t) tau] * period[(t + (size_t) (2 * N - delay - tau)) % N];
        measurement[t] = (float) (0.001 * y) + 0.3f * cabin[t];
    }

    TransferFunctionAnalyser a;
    a.sampleRate = 48000.0;
    a.setSettings ({order, 0.92f, 20, 1.0f, 80.0f, 0, true});
    feedFrames (a, reference, measurement, frames);
    const auto r = a.getResults();
    ASSERT_TRUE (r.valid);
    ASSERT_FALSE (r.delayFound) << "the case needs a delay that does not stand out";

    // The unit's own level over 20 ... 80 Hz (the mean of its bins' errors in dB), and the coherence there.
    const double binHz = 48000.0 / N;
    double lowestCoherence = 1.0, sumDb = 0.0;
    int bins = 0;
    for (int k = (int) (20.0 / binHz); k <= (int) (80.0 / binHz); ++k)
    {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < N; ++n)
        {
            const double phase = -2.0 * juce::MathConstants<double>::pi * k * n / N;
            re += 0.001 * h[(size_t) n] * std::cos (phase);
            im += 0.001 * h[(size_t) n] * std::sin (phase);
        }
        const double truthDb = 10.0 * std::log10 (re * re + im * im);
        sumDb += r.magnitudeDb[(size_t) k] - truthDb;
        ++bins;
        lowestCoherence = std::min (lowestCoherence, (double) r.coherence[(size_t) k]);
    }
    // Aligned by one lag, the band reads 0.07 dB high and its coherence is 0.96 at least (the cabin's noise
    // left in the averages); averaged across the guesses it read 1.1 dB low with a coherence of 0.65.
    EXPECT_NEAR (sumDb / bins, 0.0, 0.3);
    EXPECT_GT (lowestCoherence, 0.9);
}

TEST (TransferFunctionAnalyser, ANarrowBandsDelayIsFoundAndOneBeyondTheLagsSearchedIsNot)
{
    // A low unit alone: a two-pole low-pass at 40 Hz of the reference, in a cabin noise that fills every bin.
    // Its correlation is a lobe wider than the lags searched, so no peak stands out of the other lags; over
    // the frames its bins' phases hold and the noise's do not.
    constexpr int frames = 120;
    const auto x = noise ((size_t) (frames + 4) * 8192, 21), cabin = noise (x.size(), 22);
    std::vector<float> low (x.size());
    const double r = 0.995, w = 2.0 * juce::MathConstants<double>::pi * 40.0 / 48000.0;
    double y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double y = 0.002 * x[i] + 2.0 * r * std::cos (w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        low[i] = (float) y;
    }
    struct Case
    {
        const char* name;
        int delay;
        bool found;
    };
    const Case cases[] = {{"within reach", 700, true},
                          {"beyond the lags searched", 2600, false},
                          {"unrelated noise", -1, false}};
    for (const auto& c : cases)
    {
        auto measurement = c.delay < 0 ? std::vector<float> (x.size(), 0.0f) : delayed (low, c.delay);
        for (size_t i = 0; i < measurement.size(); ++i)
            measurement[i] += cabin[i];
        TransferFunctionAnalyser a;
        a.sampleRate = 48000.0;
        const auto single =
            TransferFunctionAnalyser::findDelay (x.data() + 8192, measurement.data() + 8192, 16384, 48000.0);
        EXPECT_FALSE (single.found) << c.name << ": one frame does not show it";
        feedFrames (a, x, measurement, frames);
        const auto result = a.getResults();
        ASSERT_TRUE (result.valid) << c.name;
        EXPECT_EQ (result.delayFound, c.found) << c.name;
    }
}

// A unit whose top is two samples 5 % apart (1 and 0.95: it hardly plays the highest bins) heard in a white
// noise about as loud as its sound: the weighting of the badly heard high bins smooths the top, narrowing the
// gap between the two by more than the noise of what it left out. That part, added back, gives the gap as it
// is, within the noise of the unweighted response. The noise the part holds is correlated between
// neighbouring samples as its covariance says, within four standard errors over the response's silent end.
TEST (TransferFunctionAnalyser, WhatTheWeightingLeavesOutRestoresTheTopAndItsNoiseIsCorrelatedAsItsCovariance)
{
    constexpr int order = 18, N = 1 << order, frames = 40, direct = 100;
    const auto period = periodicNoise ((size_t) N, 11);
    const auto hiss = noise ((size_t) (N * (frames / 2 + 1)), 12);
    std::vector<float> reference (hiss.size()), measurement (hiss.size());
    for (size_t t = 0; t < reference.size(); ++t)
    {
        reference[t] = period[t % N];
        measurement[t] =
            period[(t + N - direct) % N] + 0.95f * period[(t + N - direct - 1) % N] + 1.5f * hiss[t];
    }
    TransferFunctionAnalyser a;
    a.setSettings ({order, 0.95f, 20, 1.0f, 60.0f, 0, true});
    feedFrames (a, reference, measurement, frames);
    const auto r = a.getResults();
    ASSERT_TRUE (r.valid);
    const auto& off = r.weightedOff;
    ASSERT_FALSE (off.empty());
    const int p = r.peakIndex, n = (int) r.ir.size();
    ASSERT_LT (p + 1, n);
    const auto part = off.part (0, n - 1);
    ASSERT_EQ ((int) part.size(), n);
    EXPECT_NEAR (off.part (p + 1, p + 1)[0], part[(size_t) p + 1], 1.0e-5) << "one sample summed directly";

    // Mean squares over blocks of the silent end (from 200 samples after the top to the fade-out), of a
    // response at one sample and of the difference of neighbours, with the standard error of their mean.
    const int silentFrom = p + 200, silentTo = n - n / 4;
    ASSERT_LT (silentFrom + 1000, silentTo);
    struct MeanSquares
    {
        double ofSample = 0.0, ofDifference = 0.0, uncorrelated = 0.0, itsError = 0.0;
    };
    const auto meanSquaresOf = [&] (const std::function<double (int)>& x)
    {
        constexpr int blocks = 16;
        const int length = (silentTo - silentFrom - 1) / blocks;
        MeanSquares all;
        std::vector<double> shares;
        for (int b = 0; b < blocks; ++b)
        {
            double ofSample = 0.0, ofDifference = 0.0;
            for (int k = silentFrom + b * length; k < silentFrom + (b + 1) * length; ++k)
            {
                ofSample += juce::square (x (k)) / length;
                ofDifference += juce::square (x (k) - x (k + 1)) / length;
            }
            all.ofSample += ofSample / blocks;
            all.ofDifference += ofDifference / blocks;
            shares.push_back (ofDifference / (2.0 * ofSample));
        }
        for (auto share : shares)
            all.uncorrelated += share / blocks;
        for (auto share : shares)
            all.itsError += juce::square (share - all.uncorrelated) / (blocks - 1) / blocks;
        all.itsError = std::sqrt (all.itsError);
        return all;
    };
    const auto unweighted = [&] (int k) { return (double) r.ir[(size_t) k] + part[(size_t) k]; };
    const auto partNoise = meanSquaresOf ([&] (int k) { return part[(size_t) k]; });
    const auto unweightedNoise = meanSquaresOf (unweighted);

    const double weightedGap = 1.0 - r.ir[(size_t) p + 1] / r.ir[(size_t) p];
    const double gap = 1.0 - unweighted (p + 1) / unweighted (p);
    EXPECT_LT (weightedGap, gap - 4.0 * std::sqrt (partNoise.ofDifference) / unweighted (p))
        << "the weighting narrows the gap";
    EXPECT_NEAR (gap, 0.05, 4.0 * std::sqrt (unweightedNoise.ofDifference) / unweighted (p));

    const auto covariance = off.noiseCovariance (2);
    ASSERT_EQ (covariance.size(), 2u);
    ASSERT_GT (covariance[0], 0.0);
    EXPECT_NEAR (partNoise.uncorrelated, 1.0 - covariance[1] / covariance[0], 4.0 * partNoise.itsError);
}

// The frame size may change while the worker takes a frame (the room screen's FFT size chosen while it
// measures): the worker analyses each frame at the size it was taken with, never reading past it (which the
// sanitizer build catches), and goes on publishing finite results at the new size.
TEST (TransferFunctionAnalyser, AFrameSizeChangedWhileTheWorkerRunsIsReadAtTheSizeItWasTakenWith)
{
    auto a = makeTransferFunctionAnalyser();
    auto settings = a->getSettings();
    settings.minFrames = 1;
    a->setSettings (settings);
    a->enabled = true;
    const auto x = noise (1 << 15, 7);
    std::atomic<bool> pushing{true};
    std::thread changer (
        [&]
        {
            for (int i = 0; pushing.load(); ++i)
            {
                auto s = settings;
                s.fftOrder = i % 2 == 0 ? 10 : 14;
                a->setSettings (s);
                std::this_thread::yield();
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    constexpr std::uint64_t publicationsWanted = 1000;
    for (size_t at = 0;
         a->getPublicationCount() < publicationsWanted && std::chrono::steady_clock::now() < deadline;
         at = (at + 512) % x.size())
    {
        a->pushSamples (x.data() + at, x.data() + at, 512);
        std::this_thread::yield();
    }
    pushing = false;
    changer.join();
    EXPECT_GE (a->getPublicationCount(), publicationsWanted);
    const auto r = a->getResults();
    for (float v : r.ir)
        ASSERT_TRUE (std::isfinite (v));
}
