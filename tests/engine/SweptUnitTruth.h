#pragma once

#include "engine/PinkNoiseGenerator.h"
#include "engine/SimReverbTail.h"
#include "tests/engine/SceneTruth.h"

#include <random>

/** What the time-alignment screen's deconvolution makes of one speaker alone, computed from the scene: the
    sweep and its inverse filter from their formulas (an exponential sweep from 20 Hz to 20 kHz played at
    0.7, its time-reversed copy weighted by the ratio of its frequency to 20 Hz over its length), what the
    speaker makes of the sweep over the round trip, and the recording cut where the screen stops recording.
   From that response come the figures the screen's checks count: the peak, the speaker's own ringing where
   the SNR reads the noise (20 to 250 ms after the peak), and the background noise's share of the response
    before the earliest arrival (where the screen decides that an arrival stands clear of the noise) and in
    the SNR's window. The noise is the scene's pink background: its spectrum through the inverse filter, as
    far as the inverse filter overlaps the recording at each point. */
namespace tzo::test
{
/** The time-alignment screen's measurement: a 1 s sweep, played at 0.7, recorded for 0.5 s more. */
struct SweptMeasurement
{
    double rate = 48000.0;
    int bufferSize = 512;
    int sweepMs = 1000;

    int sweepSamples() const { return std::max (16, (int) (sweepMs / 1000.0 * rate)); }

    /** What it records: whole device blocks until the sweep and 0.5 s after it are in. */
    int recordedSamples() const
    {
        const int target = (int) ((sweepMs + SweepAnalyser::recordedTailMs) / 1000.0 * rate);
        return (target + bufferSize - 1) / bufferSize * bufferSize;
    }

    /** The latest arrival (from the moment of playing, round trip included) the recording holds, in ms. */
    double reachMs() const { return (recordedSamples() - sweepSamples()) * 1000.0 / rate; }
};

/** The sweep (played at 0.7) and its inverse filter, from their formulas. */
inline void sweepAndInverse (const SweptMeasurement& m, std::vector<double>& sweep,
                             std::vector<double>& inverse)
{
    const int n = m.sweepSamples();
    const double f1 = 20.0, f2 = 20000.0, seconds = m.sweepMs / 1000.0;
    const double timeConstant = seconds / std::log (f2 / f1);
    const double twoPi = juce::MathConstants<double>::twoPi;
    sweep.assign ((size_t) n, 0.0);
    inverse.assign ((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
    {
        sweep[(size_t) i] =
            0.7 * std::sin (twoPi * f1 * timeConstant * (std::exp (i / (m.rate * timeConstant)) - 1.0));
        const double r = std::exp ((n - 1 - i) / (m.rate * timeConstant));
        inverse[(size_t) i] = std::sin (twoPi * f1 * timeConstant * (r - 1.0)) * r / n;
    }
}

/** The figures of one speaker alone in a swept measurement, without noise, and the background noise's share
    of the response per unit of noise power (noise at 0 dBFS RMS). */
struct SweptUnit
{
    double peak = 0.0;             // largest magnitude of the response
    double arrivalMs = 0.0;        // where it lies from the moment of playing, round trip included
    double ringingPower = 0.0;     // mean square of the speaker's own response where the SNR reads the noise
    double earlyPower = 0.0;       // mean square of its own response before the earliest arrival
    double earlyNoisePower = 0.0;  // mean square the noise adds there, per unit of noise power
    double windowNoisePower = 0.0; // and in the SNR's window
    std::vector<double> top;       // the magnitudes within 50 ms of the peak that reach a quarter of it

    static double powerOf (double noiseDb) { return std::pow (10.0, noiseDb / 10.0); }

    /** The peak the screen reads in a noise: the largest sample of the response with the noise added. Where
        the peak is broad (a low unit's), the noise lifts the largest of its many near-equal samples: the RMS
        of that largest over draws of a white noise of the window's power (the deconvolved pink noise is
        white), which is the peak itself where the noise is far below it. */
    double noisyPeak (double noiseDb) const
    {
        const double sigma = std::sqrt (windowNoisePower * powerOf (noiseDb));
        if (!(sigma > 1.0e-4 * peak))
            return peak;
        std::mt19937 random (1);
        std::normal_distribution<double> normal;
        constexpr int draws = 400;
        double squares = 0.0;
        for (int d = 0; d < draws; ++d)
        {
            double largest = 0.0;
            for (double v : top)
                if (v > peak - 6.0 * sigma)
                    largest = std::max (largest, std::abs (v + sigma * normal (random)));
            squares += largest * largest;
        }
        return std::sqrt (squares / draws);
    }

    /** The peak over the RMS before the earliest arrival: the screen refuses the arrival as too weak when
        this is not above 10. */
    double peakToEarlyNoise (double noiseDb) const
    {
        return peak / std::sqrt (earlyPower + earlyNoisePower * powerOf (noiseDb) + 1.0e-300);
    }

    /** The SNR the screen reads: the peak (as the noise lifts it) against everything in its noise window,
        the speaker's own ringing included. */
    double snrDb (double noiseDb) const
    {
        const double p = noisyPeak (noiseDb);
        return 10.0 * std::log10 (p * p / (ringingPower + windowNoisePower * powerOf (noiseDb) + 1.0e-300));
    }
};

/** The screen's threshold: an arrival must stand this far above the RMS of the response before it. */
inline constexpr double clearArrivalFactor = 10.0;

/** A stationary noise's power per bin of the pink background at unit power (the pinking filter's response on
    a grid of `size` points, normalised to a mean of 1). */
inline std::vector<double> pinkShape (size_t size)
{
    PinkNoiseGenerator::Filter filter;
    std::vector<Complex> g (size);
    for (size_t i = 0; i < size; ++i)
        g[i] = filter.process (i == 0 ? 1.0 : 0.0);
    transform (g, false);
    std::vector<double> p (size);
    double sum = 0.0;
    for (size_t k = 0; k < size; ++k)
        sum += (p[k] = std::norm (g[k]));
    for (auto& v : p)
        v *= (double) size / sum;
    return p;
}

/** The noise power at index i of the deconvolved response per unit of noise power: the noise recorded
    (samples 0 to recorded - 1) through the part of the inverse filter that overlaps it there. */
inline double deconvolvedNoisePower (const std::vector<double>& inverse, int recorded, int i,
                                     const std::vector<double>& pink)
{
    const int n = (int) inverse.size();
    const int first = std::max (0, i - (recorded - 1)), last = std::min (n - 1, i);
    if (first > last)
        return 0.0;
    std::vector<Complex> x (pink.size());
    for (int a = first; a <= last; ++a)
        x[(size_t) (a - first)] = inverse[(size_t) a];
    transform (x, false);
    double sum = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
        sum += pink[k] * std::norm (x[k]);
    return sum / (double) x.size();
}

/** Mean of the noise power over indices [from, to), from `points` evenly spread samples of it. */
inline double meanNoisePower (const std::vector<double>& inverse, int recorded, int from, int to,
                              const std::vector<double>& pink, int points = 12)
{
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int p = 0; p < points; ++p)
        sum +=
            deconvolvedNoisePower (inverse, recorded, from + (int) ((p + 0.5) * (to - from) / points), pink);
    return sum / points;
}

/** The car's own draw of a speaker's tail, as a kernel on the speaker's sound: one partition of the tail's
    convolution without sound, then the noise the car draws for its speaker number `index` (seeded with 7919
    plus that number) at the level the scene gives it. Empty without a tail. */
inline std::vector<double> carTailKernel (const SimScene::Speaker& s, int index, double rate)
{
    const auto model = tailModelFor (s, rate);
    if (model.envelope.empty())
        return {};
    const auto draw =
        SimReverbTail::makeImpulse (s.rt60Ms, rate, (float) model.envelope.front(), 7919 + index);
    std::vector<double> kernel ((size_t) SimReverbTail::partitionFor (rate), 0.0);
    kernel.insert (kernel.end(), draw.begin(), draw.end());
    return kernel;
}

/** One speaker alone in the screen's measurement at a round trip of `roundTrip` samples: the sweep through
    the speaker's band and peaks, its distortion (x + h2 x^2 + h3 x^3, whose harmonics come back ahead of the
    response, and whose third power also lifts the fundamental), its tail and its gain, delayed. The tail is
    the car's own draw for the speaker's number in its scene (`indexInScene`); without a number, or for the
    speaker alone in a copy of the car without its tail, there is none. A tail carries the harmonics as well
    as the fundamental, so a distorting speaker's harmonics ring on into the response after its peak. */
inline SweptUnit sweptUnitOf (const SimScene::Speaker& speaker, const SweptMeasurement& m, int roundTrip,
                              int indexInScene = -1)
{
    auto s = speaker;
    if (indexInScene < 0)
        s.rt60Ms = 0.0;
    std::vector<double> sweep, inverse;
    sweepAndInverse (m, sweep, inverse);
    const int n = (int) sweep.size(), recorded = m.recordedSamples();

    // What the speaker makes of the sweep, from its first sample on.
    const auto kernel = carTailKernel (s, indexInScene, m.rate);
    auto noTail = s;
    noTail.rt60Ms = 0.0;
    std::vector<double> sound ((size_t) (n + responseLength ({noTail}, m.rate)) + kernel.size(), 0.0);
    std::copy (sweep.begin(), sweep.end(), sound.begin());
    applyBand (s, m.rate, sound);
    for (auto& v : sound)
        v += s.h2 * v * v + s.h3 * v * v * v;
    if (!kernel.empty())
    {
        const auto tail = convolve (sound, kernel);
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] += tail[i];
    }
    const double gain = speakerGain (s, m.rate);
    for (auto& v : sound)
        v *= gain;

    // The recording: that sound heard a round trip and the speaker's delay later, cut where recording stops.
    auto recording = delayedBy (sound, roundTrip + SimScene::delaySamples (s, m.rate), recorded);
    recording.resize ((size_t) (recorded + n - 1), 0.0);
    const auto h = convolve (recording, inverse);

    SweptUnit u;
    size_t f = 0;
    for (size_t i = 0; i < h.size(); ++i)
        if (std::abs (h[i]) > std::abs (h[f]))
            f = i;
    u.peak = std::abs (h[f]);
    const auto near = (size_t) (0.05 * m.rate);
    for (size_t i = f > near ? f - near : 0; i < std::min (h.size(), f + near); ++i)
        if (std::abs (h[i]) >= 0.25 * u.peak)
            u.top.push_back (std::abs (h[i]));
    double where = (double) f;
    if (f > 0 && f + 1 < h.size())
    {
        const double a = std::abs (h[f - 1]), b = std::abs (h[f]), c = std::abs (h[f + 1]);
        if (const double d = a - 2.0 * b + c; std::abs (d) > 1.0e-12)
            where += 0.5 * (a - c) / d;
    }
    u.arrivalMs = (where - (n - 1)) * 1000.0 / m.rate;

    const int t = (int) powerOfTwoAtLeast ((size_t) (recorded + n - 1));
    const int windowFrom = (int) f + (int) (m.rate * 0.02),
              windowTo = std::min ((int) f + (int) (m.rate * 0.25), t);
    const int earlyTo = (int) (0.6 * (n - 1));
    auto meanSquare = [&] (int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += i < (int) h.size() ? h[(size_t) i] * h[(size_t) i] : 0.0;
        return to > from ? sum / (to - from) : 0.0;
    };
    u.ringingPower = meanSquare (windowFrom, windowTo);
    u.earlyPower = meanSquare (0, earlyTo);
    const auto pink = pinkShape (powerOfTwoAtLeast ((size_t) (2 * n)));
    u.earlyNoisePower = meanNoisePower (inverse, recorded, 0, earlyTo, pink);
    u.windowNoisePower = meanNoisePower (inverse, recorded, windowFrom, windowTo, pink);
    return u;
}

/** Why the time-alignment screen cannot measure every speaker of a scene at a rate and buffer size, or empty.
    It records whole blocks until 0.5 s after its sweep and refuses a response whose peak lies beyond its
    recording: the loopback when the round trip itself lies beyond, a speaker when its arrival (the round
    trip, its delay and the peak time of its band) does. An arrival so near that limit that the noise can
    move its peak across it leaves the outcome open, which is no truth either. */
inline juce::String whySweepIsOutOfReach (const SimScene& scene, double rate, int bufferSize)
{
    const SweptMeasurement m{rate, bufferSize};
    const int roundTrip = scene.roundTripSamples (bufferSize);
    const double roundTripMs = roundTrip * 1000.0 / rate, reachMs = m.reachMs();
    const auto where = " at " + juce::String (rate) +
                       " Hz, where the time-alignment screen's recording reaches " +
                       juce::String (reachMs, 1) + " ms after it plays (it refuses what comes back later)";
    if (roundTripMs > reachMs - 1000.0 / rate)
        return "the scene's round trip of " + juce::String (roundTripMs, 1) +
               " ms leaves no reach for its loopback" + where;
    juce::StringArray refused, open;
    for (size_t i = 0; i < scene.speakers.size(); ++i)
    {
        const auto& s = scene.speakers[i];
        const double arrivalMs = roundTripMs + sweepTruthFor (s, rate, m.sweepMs).arrivalMs;
        if (arrivalMs < reachMs - 30.0)
            continue; // no noise moves a peak this far
        const double noiseToPeak =
            std::pow (10.0, -sweptUnitOf (s, m, roundTrip).snrDb (scene.noiseDb) / 20.0);
        const double spreadMs =
            std::max (2000.0 / rate, peakSpreadMs (sweptResponseOf (s, rate), noiseToPeak, 4.0));
        const auto name = "speaker " + juce::String ((int) i + 1) + " (output " +
                          juce::String (s.output + 1) + ", heard " + juce::String (arrivalMs, 1) +
                          " ms after it plays)";
        if (arrivalMs > reachMs + spreadMs)
            refused.add (name);
        else if (arrivalMs > reachMs - spreadMs)
            open.add (name + " within " + juce::String (spreadMs, 2) + " ms of the limit");
    }
    if (!refused.isEmpty())
        return refused.joinIntoString (", ") + (refused.size() > 1 ? " come" : " comes") + " back too late" +
               where;
    if (!open.isEmpty())
        return open.joinIntoString (", ") + (open.size() > 1 ? " are" : " is") +
               " so near the limit that the noise decides whether it is measured" + where;
    return {};
}
} // namespace tzo::test
