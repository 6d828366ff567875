#pragma once

#include "engine/PinkNoiseGenerator.h"
#include "tests/engine/SceneTruth.h"

/** What the microphone hears of the program's pink noise in a scene: the car's part comes from the scene's
    truth, the noise's part from the spectrum of the program's pink filter (what the screens play). */
namespace tzo::test
{
/** Power per bin (k * rate / 2^order) of the program's pink noise at a gain: white noise of variance 1/3
    through the pink filter, scaled by 0.11 and the gain. Exact, from the filter's impulse response. */
inline PowerSpectrum pinkNoiseSpectrum (double rate, int order, double gain)
{
    const size_t size = (size_t) 1 << order;
    PinkNoiseGenerator::Filter filter;
    std::vector<double> impulse (size);
    for (size_t i = 0; i < size; ++i)
        impulse[i] = filter.process (i == 0 ? 1.0 : 0.0);
    auto p = powerResponse (impulse, rate, size);
    const double scale = 2.0 / 3.0 * 0.11 * 0.11 * gain * gain / (double) size; // one-sided
    for (auto& v : p.power)
        v *= scale;
    return p;
}

/** The speakers as a measurement against the program's pink noise at `gain` hears them. The noise reaches a
    speaker's distortion through its band as Gaussian noise x of a variance v; of x + h2 x^2 + h3 x^3 the part
    that follows x is (1 + 3 h3 v) x (E[x^4] = 3 v^2, and E[x^3] = 0 leaves the square term uncorrelated with
    x); the rest is noise to such a measurement. So each speaker is heard with that gain on its own. */
inline std::vector<SimScene::Speaker> asPinkNoiseHearsThem (std::vector<SimScene::Speaker> speakers,
                                                            double rate, double gain)
{
    const auto pink = pinkNoiseSpectrum (rate, 16, gain);
    for (auto& s : speakers)
    {
        if (s.h3 == 0.0)
            continue;
        auto band = s;
        band.gainDb = 0.0;
        band.polarity = 1;
        double variance = 0.0;
        for (size_t k = 1; k < pink.power.size(); ++k)
            variance += pink.power[k] * speakerPowerAt (band, rate, (double) k * pink.binHz);
        const double follows = 1.0 + 3.0 * s.h3 * variance;
        s.gainDb += 20.0 * std::log10 (std::abs (follows) + 1.0e-30);
        if (follows < 0.0)
            s.polarity = -s.polarity;
    }
    return speakers;
}

/** A weighting as a power gain per frequency; empty for none. */
using Weighting = std::function<double (double)>;

/** The levels (dBFS RMS) at the microphone when `speakers` play the program's pink noise at `gain`, with the
    scene's background noise (pink too), under each weighting, over the same draws of their tails; the last
    entry is the difference of the last weighting's level to the first's. Where a speaker's delay falls
    between samples, what it plays above 0.4 of the rate is left open (openDb: the levels without it). */
inline std::vector<Expected> pinkLevelsDb (const std::vector<SimScene::Speaker>& speakers, double noiseDb,
                                           double rate, double gain, const std::vector<Weighting>& weightings)
{
    const auto pink = pinkNoiseSpectrum (rate, 16, gain);
    const auto unit = pinkNoiseSpectrum (rate, 16, 1.0);
    const PowerSpectrum flat{unit.binHz, std::vector<double> (unit.power.size(), 1.0)};
    const double unitPower = powerThrough (flat, unit);
    std::vector<double> background;
    for (const auto& w : weightings)
        background.push_back (std::pow (10.0, noiseDb / 10.0) * powerThrough (flat, unit, w) / unitPower);

    bool between = false;
    for (const auto& s : speakers)
        between = between || delayBetweenSamples (s, rate);
    // The levels, then (with a delay between samples) the levels without what plays above 0.4 of the rate.
    auto levels = [&] (const PowerSpectrum& response)
    {
        std::vector<double> out;
        for (int limited = 0; limited <= (between ? 1 : 0); ++limited)
        {
            for (size_t i = 0; i < weightings.size(); ++i)
            {
                const auto& w = weightings[i];
                const Weighting inReach = [&w, rate] (double hz)
                { return hz > highestDelayedFraction * rate ? 0.0 : (w ? w (hz) : 1.0); };
                out.push_back (
                    10.0 * std::log10 (powerThrough (response, pink, limited ? inReach : w) + background[i]));
            }
            out.push_back (out.back() - out[out.size() - weightings.size()]);
        }
        return out;
    };
    auto withOpenPart = [between, count = weightings.size() + 1] (std::vector<Expected> both)
    {
        if (!between)
            return both;
        std::vector<Expected> out (both.begin(), both.begin() + (long) count);
        for (size_t i = 0; i < count; ++i)
            out[i].openDb = both[count + i].mean - out[i].mean;
        return out;
    };
    if (speakers.empty())
    {
        std::vector<Expected> out;
        for (double v : levels ({flat.binHz, std::vector<double> (flat.power.size(), 0.0)}))
            out.push_back ({v, 0.0});
        return out;
    }
    return withOpenPart (overDraws (speakers, rate,
                                    [&] (const std::vector<double>& h) {
                                        return levels (powerResponse (h, rate, powerOfTwoAtLeast (h.size())));
                                    }));
}

/** The unweighted level the microphone hears when `speakers` play the program's pink noise at `gain`. */
inline Expected pinkLevelDb (const std::vector<SimScene::Speaker>& speakers, double noiseDb, double rate,
                             double gain)
{
    return pinkLevelsDb (speakers, noiseDb, rate, gain, {Weighting{}}).front();
}

/** How much the level under weighting `to` differs from the level under `from`. */
inline Expected pinkLevelDifferenceDb (const std::vector<SimScene::Speaker>& speakers, double noiseDb,
                                       double rate, double gain, const Weighting& from, const Weighting& to)
{
    return pinkLevelsDb (speakers, noiseDb, rate, gain, {from, to}).back();
}
} // namespace tzo::test
