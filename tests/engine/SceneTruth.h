#pragma once

#include "engine/SimScene.h"
#include "engine/SweepAnalyser.h"
#include "engine/SweepMeasurement.h"
#include "tests/MeasuredScatter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

/** What the simulated car must give, computed from the scene alone (from the scene's description, never
    with the car model's code): the truth the end-to-end tests check the measurements against.

    Each speaker's impulse response is built from its parameters: a delay (fractions of a sample exact, as a
    linear phase), its second-order Butterworth high- and low-pass and its peaking sections (cookbook
    designs), its gain and polarity, and a reverberation tail. The tail is random noise: the truth knows its
    statistics, not its samples, so it gives the deterministic part of a response, the expected power the
    tail adds at each moment, and as many independent draws of the whole response as a figure needs to know
    how far one draw (the car's) can lie from the mean. */
namespace tzo::test
{
using Complex = std::complex<double>;

/** A channel id for each speaker from its band: tweeters, subwoofers and the rest (left before right). */
inline std::vector<juce::String> channelIdsFor (const SimScene& scene)
{
    std::map<juce::String, juce::StringArray> pools{{"tw", {"fl_tw", "fr_tw", "rl_tw", "rr_tw", "ce_tw"}},
                                                    {"sub", {"sub_l", "sub_r", "sub_c"}},
                                                    {"mid",
                                                     {"fl_mw", "fr_mw", "fl_mr", "fr_mr", "rl_mr", "rr_mr",
                                                      "fl_wf", "fr_wf", "rl_wf", "rr_wf", "ce_wf"}}};
    std::vector<juce::String> ids;
    for (const auto& s : scene.speakers)
    {
        auto& pool = pools[s.hpHz >= 1000.0 ? "tw" : (s.lpHz > 0.0 && s.lpHz <= 200.0 ? "sub" : "mid")];
        if (pool.isEmpty())
            pool = pools["mid"];
        ids.push_back (pool.isEmpty() ? juce::String() : pool[0]);
        for (auto& [role, rest] : pools)
            rest.removeString (ids.back());
    }
    return ids;
}

//==============================================================================
/** True when TZO_SIM_SCENE names a scene file for the end-to-end tests. */
inline bool sceneIsNamed()
{
    return juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {}).trim().isNotEmpty();
}

/** The scene an end-to-end test runs against: the file TZO_SIM_SCENE names, else the test's own scene.
    False, with the reason, when the named file cannot be used. */
inline bool sceneUnderTest (SimScene& scene, const SimScene& ownScene, juce::String& error)
{
    if (!sceneIsNamed())
    {
        scene = ownScene;
        return true;
    }
    return SimScene::fromEnvironment (scene, error);
}

/** Why a scene cannot stand for a car, or empty: an impedance jig or a loopback cable has no speakers in a
    car, and a scene may name none. */
inline juce::String whyNoCar (const SimScene& scene)
{
    if (scene.impedance.enabled)
        return "the scene is an impedance jig, not a car";
    if (scene.loopback)
        return "the scene is a loopback cable, not a car";
    if (scene.speakers.empty())
        return "the scene has no speakers";
    return {};
}

//==============================================================================
// Signal tools.

/** In-place radix-2 transform (the size a power of two); the inverse scales by 1 / size. */
inline void transform (std::vector<Complex>& x, bool inverse)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * juce::MathConstants<double>::pi / (double) length;
        const Complex step = std::polar (1.0, angle);
        for (size_t start = 0; start < n; start += length)
        {
            Complex w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
            }
        }
    }
    if (inverse)
        for (auto& v : x)
            v /= (double) n;
}

inline size_t powerOfTwoAtLeast (size_t n)
{
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

inline std::vector<Complex> spectrumOf (const std::vector<double>& signal, size_t size)
{
    std::vector<Complex> x (size);
    std::copy_n (signal.begin(), std::min (size, signal.size()), x.begin());
    transform (x, false);
    return x;
}

/** Linear convolution of a and b, as long as a. */
inline std::vector<double> convolve (const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t size = powerOfTwoAtLeast (a.size() + b.size());
    auto x = spectrumOf (a, size);
    const auto y = spectrumOf (b, size);
    for (size_t k = 0; k < size; ++k)
        x[k] *= y[k];
    transform (x, true);
    std::vector<double> out (a.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = x[i].real();
    return out;
}

//==============================================================================
// A speaker's filters.

/** One second-order section: y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]. */
struct BandSection
{
    double b0, b1, b2, a1, a2;

    void run (std::vector<double>& signal) const
    {
        double z1 = 0, z2 = 0;
        for (auto& x : signal)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            x = y;
        }
    }

    Complex responseAt (double hz, double rate) const
    {
        const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

/** A second-order Butterworth high- or low-pass, the cookbook (bilinear) design. */
inline BandSection bandSection (bool highPass, double corner, double rate)
{
    const double w0 = juce::MathConstants<double>::twoPi * corner / rate;
    const double cosW = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0), a0 = 1.0 + alpha;
    const double b0 = (highPass ? (1.0 + cosW) : (1.0 - cosW)) / 2.0 / a0;
    const double b1 = (highPass ? -(1.0 + cosW) : (1.0 - cosW)) / a0;
    return {b0, b1, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0};
}

/** A cookbook peaking section: gainDb at hz, bandwidth set by q. */
inline BandSection peakSection (const SimScene::Peak& p, double rate)
{
    const double A = std::pow (10.0, p.gainDb / 40.0);
    const double w0 = juce::MathConstants<double>::twoPi * p.hz / rate;
    const double cosW = std::cos (w0), alpha = std::sin (w0) / (2.0 * p.q), a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * cosW / a0, (1.0 - alpha * A) / a0, -2.0 * cosW / a0,
            (1.0 - alpha / A) / a0};
}

/** A corner this close to half the sample rate is out of the band the car can play: a high-pass there leaves
    nothing to hear, a low-pass or a peak there is no filter. */
inline double highestCorner (double rate)
{
    return 0.49 * rate;
}

inline bool isSilent (const SimScene::Speaker& s, double rate)
{
    return s.hpHz >= highestCorner (rate) || s.gainDb <= -120.0;
}

/** The sections a speaker's sound passes, in order: its high-pass, its low-pass, then its peaks. */
inline std::vector<BandSection> speakerSections (const SimScene::Speaker& s, double rate)
{
    std::vector<BandSection> sections;
    if (s.hpHz > 0.0 && s.hpHz < highestCorner (rate))
        sections.push_back (bandSection (true, s.hpHz, rate));
    if (s.lpHz > 0.0 && s.lpHz < highestCorner (rate))
        sections.push_back (bandSection (false, s.lpHz, rate));
    for (const auto& p : s.peaks)
        if (p.hz < highestCorner (rate) && p.gainDb != 0.0)
            sections.push_back (peakSection (p, rate));
    return sections;
}

/** Runs a signal through a speaker's band filters and peaks. */
inline void applyBand (const SimScene::Speaker& s, double rate, std::vector<double>& signal)
{
    for (const auto& section : speakerSections (s, rate))
        section.run (signal);
}

inline double speakerGain (const SimScene::Speaker& s, double rate)
{
    return isSilent (s, rate) ? 0.0 : std::pow (10.0, s.gainDb / 20.0) * (s.polarity < 0 ? -1.0 : 1.0);
}

/** The speaker's power response at a frequency (band, peaks and gain), without its tail. */
inline double speakerPowerAt (const SimScene::Speaker& s, double rate, double hz)
{
    Complex h (speakerGain (s, rate), 0.0);
    for (const auto& section : speakerSections (s, rate))
        h *= section.responseAt (hz, rate);
    return std::norm (h);
}

//==============================================================================
// The reverberation tail: the one place that says what it is.

/** A speaker's reverberation tail: noise under an envelope, added to the direct sound. */
struct TailModel
{
    int startSamples = 0;             // from the direct sound to the tail's first sample
    std::vector<double> envelope{};   // RMS of each of the noise's samples; empty for no tail
    bool passesSpeakerFilters = true; // false: the noise alone, white, at the speaker's gain and polarity

    double energy (size_t samples = std::numeric_limits<size_t>::max()) const
    {
        double sum = 0.0;
        for (size_t j = 0; j < std::min (samples, envelope.size()); ++j)
            sum += envelope[j] * envelope[j];
        return sum;
    }
};

/** The largest sample of a speaker's band and peaks (a unit impulse through them) over its RMS. */
inline double bandPeakToRms (const SimScene::Speaker& s, double rate)
{
    std::vector<double> h ((size_t) std::ceil (rate), 0.0);
    h[0] = 1.0;
    applyBand (s, rate, h);
    double peak = 0.0, energy = 0.0;
    for (double v : h)
        peak = std::max (peak, std::abs (v)), energy += v * v;
    return energy > 0.0 ? peak / std::sqrt (energy) : 0.0;
}

/** The rate at which a tail's level is set: there it starts 20 dB below its direct sound's peak. */
inline constexpr double tailLevelRate = 48000.0;

/** The squared envelope of a tail that starts at 1 and falls 60 dB over rt60Ms, rt60Ms long, at a rate. */
inline std::vector<double> tailShape (double rt60Ms, double rate)
{
    const double rt60Samples = rt60Ms * rate / 1000.0;
    std::vector<double> shape ((size_t) std::max (1, (int) std::ceil (rt60Samples)));
    for (size_t j = 0; j < shape.size(); ++j)
        shape[j] = std::pow (10.0, -6.0 * (double) j / rt60Samples);
    return shape;
}

/** What the car's tail is, the one place the truth says it: noise that starts about 2.7 ms after the direct
    sound and falls 60 dB over rt60Ms, where it ends. It is sound the speaker makes, so it passes the
    speaker's band filters and peaks (the tail of a response is the direct response convolved with the
    noise). At 48 kHz it starts 20 dB below the direct sound's peak as heard through them (the noise's RMS is
    a tenth of the band's peak over its RMS); a car is the same car at every rate, so at any rate its energy
    against the direct sound is what it is at 48 kHz. */
inline TailModel tailModelFor (const SimScene::Speaker& s, double rate)
{
    TailModel tail;
    tail.startSamples = juce::roundToInt (0.0027 * rate);
    tail.passesSpeakerFilters = true;
    if (s.rt60Ms <= 0.0)
        return tail;
    const auto sum = [] (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0); };
    const auto shape = tailShape (s.rt60Ms, rate);
    const double energy =
        std::pow (0.1 * bandPeakToRms (s, tailLevelRate), 2.0) * sum (tailShape (s.rt60Ms, tailLevelRate));
    const double start = std::sqrt (energy / sum (shape));
    tail.envelope.resize (shape.size());
    for (size_t j = 0; j < shape.size(); ++j)
        tail.envelope[j] = start * std::sqrt (shape[j]);
    return tail;
}

/** Energy of a speaker's tail relative to its direct sound, as far as a window after the direct sound
    reaches: on average the tail adds this much power at every frequency of the speaker's band. */
inline double tailEnergy (const SimScene::Speaker& s, double rate, double windowSeconds = 1.0e9)
{
    const auto tail = tailModelFor (s, rate);
    const double reach = windowSeconds * rate - tail.startSamples;
    return reach <= 0.0 ? 0.0 : tail.energy ((size_t) std::min (reach, 1.0e9));
}

//==============================================================================
// Responses.

/** The speakers a device output feeds. */
inline std::vector<SimScene::Speaker> speakersOn (const SimScene& scene, int output)
{
    std::vector<SimScene::Speaker> found;
    for (const auto& s : scene.speakers)
        if (s.output == output)
            found.push_back (s);
    return found;
}

/** The outputs that feed at least one speaker, in increasing order. */
inline std::vector<int> outputsWithSpeakers (const SimScene& scene)
{
    std::vector<int> outputs;
    for (const auto& s : scene.speakers)
        if (std::find (outputs.begin(), outputs.end(), s.output) == outputs.end())
            outputs.push_back (s.output);
    std::sort (outputs.begin(), outputs.end());
    return outputs;
}

/** Samples a response needs to hold a speaker's delay, its filters' ringing and its whole tail. */
inline int responseLength (const std::vector<SimScene::Speaker>& speakers, double rate)
{
    double longest = 0.05 * rate;
    for (const auto& s : speakers)
    {
        const double ring = (s.hpHz > 0.0 ? 4.0 / s.hpHz : 0.0) + (s.lpHz > 0.0 ? 4.0 / s.lpHz : 0.0);
        double peaks = 0.0;
        for (const auto& p : s.peaks)
            peaks += 2.0 * p.q / p.hz;
        longest = std::max (longest, SimScene::delaySamples (s, rate) + (ring + peaks + 0.01) * rate +
                                         (double) tailModelFor (s, rate).envelope.size() + 0.003 * rate);
    }
    return (int) std::ceil (longest);
}

/** A signal delayed by `delay` samples (fractions exact, as a linear phase), as long as `length`. */
inline std::vector<double> delayedBy (const std::vector<double>& signal, double delay, int length)
{
    const auto size = powerOfTwoAtLeast ((size_t) length + signal.size() + (size_t) std::ceil (delay) + 64);
    auto x = spectrumOf (signal, size);
    for (size_t k = 0; k <= size / 2; ++k)
    {
        const double w = -juce::MathConstants<double>::twoPi * (double) k * delay / (double) size;
        // The middle bin of a real signal stays real.
        x[k] *= k == size / 2 ? Complex (std::cos (w), 0.0) : std::polar (1.0, w);
        if (k > 0 && k < size / 2)
            x[size - k] = std::conj (x[k]);
    }
    transform (x, true);
    std::vector<double> out ((size_t) length);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = x[i].real();
    return out;
}

/** Sample t of a response lies at index lead + t, t counted from the moment the sample was played (without
    the device's round trip). */
struct Response
{
    double rate = 48000.0;
    int lead = 64;                    // room for the pre-ringing of a fractional delay
    std::vector<double> direct;       // the deterministic part: delays, bands, peaks, gains
    std::vector<double> tailVariance; // expected square of the tails at each sample

    double msAt (double index) const { return (index - lead) * 1000.0 / rate; }
};

/** A speaker's direct sound: gain and polarity, band and peaks, delayed by delayMs exactly. */
inline std::vector<double> directResponse (const SimScene::Speaker& s, double rate, int lead, int length)
{
    std::vector<double> h ((size_t) length, 0.0);
    const double gain = speakerGain (s, rate);
    if (gain == 0.0)
        return h;
    h[(size_t) lead] = gain;
    applyBand (s, rate, h);

    // The delay as a linear phase over the whole length.
    return delayedBy (h, SimScene::delaySamples (s, rate), length);
}

/** The tail a speaker adds to its direct sound: the direct sound convolved with the tail's noise, either
    drawn from a generator or, without one, as its expected square at each sample. */
inline std::vector<double> tailOf (const SimScene::Speaker& s, double rate, const std::vector<double>& direct,
                                   std::mt19937_64* random)
{
    const auto model = tailModelFor (s, rate);
    if (model.envelope.empty())
        return std::vector<double> (direct.size(), 0.0);

    auto source = direct;
    if (!model.passesSpeakerFilters)
    {
        auto unfiltered = s;
        unfiltered.hpHz = unfiltered.lpHz = 0.0;
        unfiltered.peaks.clear();
        source = directResponse (unfiltered, rate, Response().lead, (int) direct.size());
    }

    std::vector<double> kernel ((size_t) model.startSamples + model.envelope.size(), 0.0);
    std::normal_distribution<double> gauss;
    for (size_t j = 0; j < model.envelope.size(); ++j)
    {
        const double e = model.envelope[j];
        kernel[(size_t) model.startSamples + j] = random != nullptr ? e * gauss (*random) : e * e;
    }
    if (random == nullptr)
        for (auto& v : source)
            v *= v;
    return convolve (source, kernel);
}

/** What a group of speakers playing the same signal gives: their direct sounds added, and the expected
    power of their tails (independent noises, so their powers add). */
inline Response responseOf (const std::vector<SimScene::Speaker>& speakers, double rate)
{
    Response r;
    r.rate = rate;
    const int length = r.lead + responseLength (speakers, rate);
    r.direct.assign ((size_t) length, 0.0);
    r.tailVariance.assign ((size_t) length, 0.0);
    for (const auto& s : speakers)
    {
        const auto d = directResponse (s, rate, r.lead, length);
        const auto v = tailOf (s, rate, d, nullptr);
        for (size_t i = 0; i < d.size(); ++i)
        {
            r.direct[i] += d[i];
            r.tailVariance[i] += std::max (0.0, v[i]);
        }
    }
    return r;
}

/** The direct sounds of a group of speakers at the indices of responseOf, one per speaker. */
inline std::vector<std::vector<double>> directResponses (const std::vector<SimScene::Speaker>& speakers,
                                                         double rate)
{
    Response shape;
    const int length = shape.lead + responseLength (speakers, rate);
    std::vector<std::vector<double>> out;
    for (const auto& s : speakers)
        out.push_back (directResponse (s, rate, shape.lead, length));
    return out;
}

/** One draw of the whole response of a group of speakers (their direct sounds given), tails included. */
inline std::vector<double> drawResponse (const std::vector<SimScene::Speaker>& speakers,
                                         const std::vector<std::vector<double>>& directs, double rate,
                                         std::mt19937_64& random)
{
    std::vector<double> total (directs.empty() ? 0 : directs.front().size(), 0.0);
    for (size_t k = 0; k < speakers.size(); ++k)
    {
        const auto t = tailOf (speakers[k], rate, directs[k], &random);
        for (size_t i = 0; i < total.size(); ++i)
            total[i] += directs[k][i] + t[i];
    }
    return total;
}

/** The mean and the standard deviation of a figure over independent draws of a response. */
struct Expected
{
    double mean = 0.0, sigma = 0.0;
    // What the scene leaves open: the figure may lie anywhere from mean to mean + openDb (either sign).
    double openDb = 0.0;

    double middle() const { return mean + openDb / 2.0; }
    double halfOpen() const { return std::abs (openDb) / 2.0; }
};

/** How many draws of the tails a truth's sigma is measured from. */
inline constexpr int tailDraws = 16;

/** How a truth of overDraws() scatters over the draws of the scene's tails, with the degrees of freedom its
    sigma was measured with. */
inline Scatter tailScatter (const Expected& truth)
{
    return {truth.sigma, tailDraws - 1.0};
}

/** Four sigmas of a truth's scatter over the draws of the tails, as a sigma measured from tailDraws draws
    stands for them (Student's t). */
inline double fourTailSigmas (const Expected& truth)
{
    return fourSigmaOf ({tailScatter (truth)});
}

/** A figure (a list of numbers) of the response of a group of speakers, over `draws` draws of their tails;
    without tails one draw says all. */
inline std::vector<Expected>
overDraws (const std::vector<SimScene::Speaker>& speakers, double rate,
           const std::function<std::vector<double> (const std::vector<double>&)>& figure,
           int draws = tailDraws)
{
    bool anyTail = false;
    for (const auto& s : speakers)
        anyTail = anyTail || s.rt60Ms > 0.0;
    std::mt19937_64 random (20240611);
    const auto directs = directResponses (speakers, rate);
    std::vector<std::vector<double>> values;
    for (int d = 0; d < (anyTail ? draws : 1); ++d)
        values.push_back (figure (drawResponse (speakers, directs, rate, random)));

    std::vector<Expected> out (values.front().size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        double sum = 0.0, squares = 0.0;
        for (const auto& v : values)
            sum += v[i];
        out[i].mean = sum / (double) values.size();
        for (const auto& v : values)
            squares += (v[i] - out[i].mean) * (v[i] - out[i].mean);
        out[i].sigma = values.size() > 1 ? std::sqrt (squares / (double) (values.size() - 1)) : 0.0;
    }
    return out;
}

/** Whether a speaker's delay falls between two samples. Such a delay is defined only below about 0.4 of the
    rate: a delay line of finite length rolls off above it, as a converter's filters do, and how far the
    scene leaves open. */
inline bool delayBetweenSamples (const SimScene::Speaker& s, double rate)
{
    const double d = SimScene::delaySamples (s, rate);
    return std::abs (d - std::round (d)) > 1.0e-6;
}

inline constexpr double highestDelayedFraction = 0.4;

//==============================================================================
// Arrival and polarity.

struct Arrival
{
    double ms = 0.0;       // where the response's largest sample lies, from the moment of playing
    bool positive = true;  // the sign of that sample
    bool sharp = true;     // no draw of the tails (or of the extra noise) can plausibly put it elsewhere
    bool clearSign = true; // no such draw can plausibly make a sample of the other sign the largest
};

/** The largest sample of a response's direct part (to a fraction of a sample, by a parabola through it and
    its neighbours), its sign, and whether it is sharp: whether every sample more than toleranceMs away stays
    below it even when the tails (and extraVariance, the noise of the measurement itself) lie six standard
    deviations against it. Its sign is clear where every sample of the other sign, near it too, stays below it
    in the same way: a high-passed unit whose spike falls halfway between two samples has two neighbours of
    either sign within half a percent of each other, and which is larger is then a matter of the noise (or
    of how a delay of a fraction of a sample is made). */
inline Arrival arrivalOf (const Response& r, double toleranceMs, double extraVariance = 0.0)
{
    size_t peak = 0;
    for (size_t i = 1; i < r.direct.size(); ++i)
        if (std::abs (r.direct[i]) > std::abs (r.direct[peak]))
            peak = i;
    double where = (double) peak;
    if (peak > 0 && peak + 1 < r.direct.size())
    {
        const double y0 = std::abs (r.direct[peak - 1]), y1 = std::abs (r.direct[peak]),
                     y2 = std::abs (r.direct[peak + 1]);
        const double d = y0 - 2.0 * y1 + y2;
        if (std::abs (d) > 1.0e-15)
            where += 0.5 * (y0 - y2) / d;
    }

    constexpr double sigmas = 6.0;
    auto spread = [&] (size_t i) { return sigmas * std::sqrt (r.tailVariance[i] + extraVariance); };
    const double floor = std::abs (r.direct[peak]) - spread (peak);
    const double tolerance = toleranceMs * r.rate / 1000.0;
    const bool positive = r.direct[peak] >= 0.0;
    bool sharp = floor > 0.0, clearSign = floor > 0.0;
    for (size_t i = 0; i < r.direct.size(); ++i)
    {
        const bool below = std::abs (r.direct[i]) + spread (i) < floor;
        if (std::abs ((double) i - where) > tolerance)
            sharp = sharp && below;
        if ((r.direct[i] >= 0.0) != positive)
            clearSign = clearSign && below;
    }
    return {r.msAt (where), positive, sharp, clearSign};
}

/** How far from the largest sample of a response's direct part a measurement may find its peak when white
    noise lies on every sample, noiseToPeak its RMS against that peak: the furthest sample whose shortfall to
    the peak is less than `sigmas` standard deviations of the difference of two noise samples (sqrt 2 times
    the noise), in ms. A broad peak (a low-passed speaker's) lets a distant sample win against the peak; a
    sharp one keeps it within a sample. */
inline double peakSpreadMs (const Response& r, double noiseToPeak, double sigmas)
{
    size_t peak = 0;
    for (size_t i = 1; i < r.direct.size(); ++i)
        if (std::abs (r.direct[i]) > std::abs (r.direct[peak]))
            peak = i;
    const double floor = std::abs (r.direct[peak]) * (1.0 - sigmas * std::sqrt (2.0) * noiseToPeak);
    size_t spread = 0;
    for (size_t i = 0; i < r.direct.size(); ++i)
        if (std::abs (r.direct[i]) > floor)
            spread = std::max (spread, i > peak ? i - peak : peak - i);
    return (double) spread * 1000.0 / r.rate;
}

/** The response a measurement with a band of lowHz to highHz sees: the direct part limited to that band
    (the tails, noise on every frequency, keep their power). */
inline Response limitedToBand (Response r, double lowHz, double highHz)
{
    const auto size = powerOfTwoAtLeast (r.direct.size() * 2);
    auto x = spectrumOf (r.direct, size);
    for (size_t k = 0; k < size; ++k)
    {
        const double hz = (double) std::min (k, size - k) * r.rate / (double) size;
        if (hz < lowHz || hz > highHz)
            x[k] = 0.0;
    }
    transform (x, true);
    for (size_t i = 0; i < r.direct.size(); ++i)
        r.direct[i] = x[i].real();
    return r;
}

/** The gain x + h2 x^2 + h3 x^3 gives the fundamental of a sine of amplitude a (a2 = a^2): as a sin^3 is
    3/4 a sin - 1/4 a sin 3wt, the fundamental is a + 3/4 h3 a^3; the square term adds nothing to it. */
inline double fundamentalGainOfDistortion (double h3, double a2)
{
    return 1.0 + 0.75 * h3 * a2;
}

/** A speaker alone as a swept measurement (20 Hz to 20 kHz, played at SweepMeasurement::sweepGain) sees it:
    its response limited to the sweep's band, each frequency with the gain its distortion gives the
    fundamental of a sine of the sweep's level (see fundamentalPowerGain). A third power lifts the loud part
    of the band more than the rest: it makes a resonance ring stronger, and may make the lobe after the
    first the largest. */
inline Response sweptResponseOf (const SimScene::Speaker& s, double rate)
{
    auto r = limitedToBand (responseOf ({s}, rate), 20.0, 20000.0);
    if (s.h3 == 0.0)
        return r;
    const auto sections = speakerSections (s, rate);
    const auto size = powerOfTwoAtLeast (r.direct.size() * 2);
    auto x = spectrumOf (r.direct, size);
    constexpr double level = SweepMeasurement::sweepGain;
    for (size_t k = 0; k < size; ++k)
    {
        const double hz = (double) std::min (k, size - k) * rate / (double) size;
        Complex band (1.0, 0.0);
        for (const auto& section : sections)
            band *= section.responseAt (hz, rate);
        x[k] *= fundamentalGainOfDistortion (s.h3, level * level * std::norm (band));
    }
    transform (x, true);
    for (size_t i = 0; i < r.direct.size(); ++i)
        r.direct[i] = x[i].real();
    return r;
}

/** How far from the truth the screen may read a speaker's arrival. The screen takes the largest sample of
    the response, and the noise on every sample (its SNR, peak against the noise after the response, says
    how much) lets any sample whose shortfall to the peak is within four standard deviations of the
    difference of two noise samples win instead: a low-passed speaker's broad peak spreads the reading over
    that reach, a sharp peak keeps it within a sample. Measured over 100 sweeps at each rate, an 80 Hz
    low-passed speaker at -18 dB read with a standard deviation of 0.11 ms at an SNR of 37.5 dB, 0.17 to
    0.21 ms at 31.5 dB and 0.32 to 0.38 ms at 23 dB; the reach is 0.77, 1.15 and 2.08 ms there, 1.4 to 1.8
    times four of those standard deviations. */
inline double arrivalToleranceMs (const SimScene::Speaker& speaker, double rate, float snrDb)
{
    const double noiseToPeak = std::pow (10.0, -snrDb / 20.0);
    return std::max (1000.0 / rate, peakSpreadMs (sweptResponseOf (speaker, rate), noiseToPeak, 4.0));
}

/** Where a swept measurement finds a speaker alone (the largest sample of its swept response), and the way
    the speaker is wired, which a polarity verdict must give. The largest lobe's sign is no such truth: a
    high-passed unit's largest lobe is often the swing back after its first sound, and which of the two
    is larger moves with a fraction of a sample. */
struct SweepTruth
{
    double arrivalMs; // acoustic delay plus the peak time of the band
    bool positive;    // the speaker is wired the right way round
    bool sharp;       // the tail cannot plausibly outgrow the largest lobe
};

inline SweepTruth sweepTruthFor (const SimScene::Speaker& s, double rate, int /* sweepMs: moves nothing */,
                                 double toleranceMs = 0.0)
{
    const double tolerance = toleranceMs > 0.0 ? toleranceMs : 1000.0 / rate;
    const auto a = arrivalOf (sweptResponseOf (s, rate), tolerance);
    return {a.ms, s.polarity > 0, a.sharp};
}

/** How clear of an earlier lobe of the other sign a speaker's swept response leaves its largest sample: 1
    less the largest magnitude of the other sign before it, as far back as its own lobe reaches before it
    and as long again (at least 1 ms), against it. A slow unit ringing at a resonance can swing back to a
    largest lobe after a first sound nearly as large, and the largest lobe's sign is then no sure verdict. */
inline double earlierLobeClearance (const SimScene::Speaker& s, double rate)
{
    const auto h = sweptResponseOf (s, rate).direct;
    size_t peak = 0;
    for (size_t i = 1; i < h.size(); ++i)
        if (std::abs (h[i]) > std::abs (h[peak]))
            peak = i;
    const bool positive = h[peak] > 0.0;
    size_t first = peak;
    while (first > 0 && (h[first - 1] > 0.0) == positive)
        --first;
    const auto reach = std::max ((size_t) (0.001 * rate), 2 * (peak - first));
    double opposite = 0.0;
    for (size_t i = peak > reach ? peak - reach : 0; i < peak; ++i)
        if ((h[i] > 0.0) != positive)
            opposite = std::max (opposite, std::abs (h[i]));
    return 1.0 - opposite / std::abs (h[peak]);
}

//==============================================================================
// Levels and spectra.

/** A power spectrum on a grid of bins k * binHz. */
struct PowerSpectrum
{
    double binHz = 1.0;
    std::vector<double> power;
};

/** The power response of one draw of a response (or of its direct part), per bin of `size` points. */
inline PowerSpectrum powerResponse (const std::vector<double>& response, double rate, size_t size)
{
    const auto x = spectrumOf (response, size);
    PowerSpectrum p;
    p.binHz = rate / (double) size;
    p.power.resize (size / 2 + 1);
    for (size_t k = 0; k < p.power.size(); ++k)
        p.power[k] = std::norm (x[k]);
    return p;
}

/** Total power of a signal whose spectrum is `signal` (power per bin, same grid) after a response, with a
    weighting (power gain per frequency). */
inline double powerThrough (const PowerSpectrum& response, const PowerSpectrum& signal,
                            const std::function<double (double)>& weighting = {})
{
    double sum = 0.0;
    for (size_t k = 1; k < signal.power.size(); ++k)
    {
        const double hz = (double) k * signal.binHz;
        const auto j = std::min (response.power.size() - 1, (size_t) std::lround (hz / response.binHz));
        sum += signal.power[k] * response.power[j] * (weighting ? weighting (hz) : 1.0);
    }
    return sum;
}

/** What a speaker's distortion makes of the fundamental of a sine of `amplitude` played to it at hz, as a
    power gain. The band passes a sine of a = amplitude |H(hz)|, whose fundamental the distortion lifts (see
    fundamentalGainOfDistortion); the rest is harmonics and a constant. A log sweep is such a sine whose
   frequency moves slowly through the band, so its deconvolved response carries this gain at every frequency;
   the harmonics lie ahead of that response, outside its window. */
inline double fundamentalPowerGain (const SimScene::Speaker& s, double rate, double hz, double amplitude)
{
    auto band = s;
    band.gainDb = 0.0;
    band.polarity = 1;
    const double a2 = amplitude * amplitude * speakerPowerAt (band, rate, hz);
    return std::pow (fundamentalGainOfDistortion (s.h3, a2), 2.0);
}

/** Mean power response of a speaker (band, peaks, gain and the tail as far as tailWindowSeconds reaches)
    over a frequency range in steps of 5 Hz, in dB, as a sine (a sweep) of sineAmplitude measures it through
    the speaker's distortion (0: as a small signal). */
inline double meanLevelDb (const SimScene::Speaker& s, double rate, double lowHz, double highHz,
                           double tailWindowSeconds = 1.0e9, double sineAmplitude = 0.0)
{
    double sum = 0.0;
    int count = 0;
    for (double hz = lowHz; hz <= highHz; hz += 5.0, ++count)
        sum += speakerPowerAt (s, rate, hz) * fundamentalPowerGain (s, rate, hz, sineAmplitude);
    const double direct = sum / count, tail = tailEnergy (s, rate, tailWindowSeconds);
    const double gain = speakerGain (s, rate);
    const double power =
        tailModelFor (s, rate).passesSpeakerFilters ? direct * (1.0 + tail) : direct + gain * gain * tail;
    return 10.0 * std::log10 (power + 1.0e-30);
}

/** How much a speaker's level over a frequency range (the power mean over its bins, in dB) scatters from one
    draw of its tail to the next, as a measurement with an impulse window of windowSeconds after the direct
    sound sees it: a car's tail is one draw, so its level lies this far from the mean at random. */
inline double bandLevelScatterDb (const SimScene::Speaker& s, double rate, double lowHz, double highHz,
                                  double windowSeconds, int draws = tailDraws)
{
    if (tailModelFor (s, rate).envelope.empty())
        return 0.0;
    const auto levels = overDraws (
        {s}, rate,
        [&] (const std::vector<double>& h)
        {
            const auto end = (size_t) std::min (
                (double) h.size(), Response().lead + SimScene::delaySamples (s, rate) + windowSeconds * rate);
            const std::vector<double> windowed (h.begin(), h.begin() + (long) end);
            const auto p = powerResponse (windowed, rate, powerOfTwoAtLeast (windowed.size()));
            double sum = 0.0;
            int count = 0;
            for (size_t k = 0; k < p.power.size(); ++k)
                if ((double) k * p.binHz >= lowHz && (double) k * p.binHz <= highHz)
                    sum += p.power[k], ++count;
            return std::vector<double>{10.0 * std::log10 (sum / std::max (1, count) + 1.0e-30)};
        },
        draws);
    return levels.front().sigma;
}

//==============================================================================
// Room figures (ISO 3382-1).

struct RoomFigures
{
    double edtMs, t20Ms, t30Ms, c50Db, c80Db, d50Pct, tsMs;
};

/** ISO 3382-1 figures of a response from its largest sample on, by backward integration and a linear fit
    over each evaluation range. */
inline RoomFigures roomFiguresOf (const std::vector<double>& response, double rate)
{
    size_t peak = 0;
    for (size_t k = 0; k < response.size(); ++k)
        if (std::abs (response[k]) > std::abs (response[peak]))
            peak = k;
    const std::vector<double> h (response.begin() + (long) peak, response.end());
    std::vector<double> energy (h.size() + 1, 0.0);
    for (size_t k = h.size(); k-- > 0;)
        energy[k] = energy[k + 1] + h[k] * h[k];
    auto levelAt = [&] (size_t k) { return 10.0 * std::log10 (energy[k] / energy[0] + 1.0e-300); };
    auto decayTime = [&] (double from, double to)
    {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
        for (size_t k = 0; k < h.size(); ++k)
        {
            const double l = levelAt (k);
            if (l > from)
                continue;
            if (l < to)
                break;
            const double t = (double) k * 1000.0 / rate;
            sx += t, sy += l, sxx += t * t, sxy += t * l, count += 1;
        }
        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return -60.0 / slope;
    };
    const size_t k50 = (size_t) (0.05 * rate), k80 = (size_t) (0.08 * rate);
    double moment = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
        moment += (double) k * 1000.0 / rate * h[k] * h[k];
    const double total = energy[0];
    return {decayTime (0.0, -10.0),
            decayTime (-5.0, -25.0),
            decayTime (-5.0, -35.0),
            10.0 * std::log10 ((total - energy[k50]) / energy[k50]),
            10.0 * std::log10 ((total - energy[k80]) / energy[k80]),
            100.0 * (total - energy[k50]) / total,
            moment / total};
}

/** The speakers of a room with their delays on whole samples. An exact fractional delay of a sound that
    reaches half the sample rate (a tweeter without a low-pass) rings as 1/t through the whole response,
    about 85 dB down at 100 ms: more than a short room leaves after 80 ms, so it would decide the late
    energy, while a delay line, like the car's, rings for a few samples only. A fraction of a sample moves no
    room figure otherwise. */
inline std::vector<SimScene::Speaker> onWholeSamples (std::vector<SimScene::Speaker> speakers, double rate)
{
    for (auto& s : speakers)
        s.delayMs = std::round (SimScene::delaySamples (s, rate)) * 1000.0 / rate;
    return speakers;
}

/** The room figures of every speaker of a scene playing one signal, over draws of their tails: in order
    EDT, T20, T30, C50, C80, D50, Ts. */
inline std::vector<Expected> roomFiguresFor (const SimScene& scene, double rate, int draws = 12)
{
    return overDraws (
        onWholeSamples (scene.speakers, rate), rate,
        [rate] (const std::vector<double>& h)
        {
            const auto f = roomFiguresOf (h, rate);
            return std::vector<double>{f.edtMs, f.t20Ms, f.t30Ms, f.c50Db, f.c80Db, f.d50Pct, f.tsMs};
        },
        draws);
}
} // namespace tzo::test
