#include "engine/AcousticsAnalysis.h"

#include "engine/BlockLevels.h"
#include "engine/CurveSums.h"
#include "engine/DecayCurveUncertainty.h"
#include "engine/LobeTop.h"
#include "engine/MeasuredNoise.h"
#include "engine/RealFft.h"
#include "engine/TopGapWeighting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace AcousticsAnalysis
{
namespace
{
    /** The decay's rate in nepers of power per sample, from its slope in dB per sample. */
    double decayRate (double dbPerSample)
    {
        return -dbPerSample * std::log (10.0) / 10.0;
    }

    /** When a response's last third in the window still falls, at half the pace of its last two thirds or
        more (the first third holds the direct sound's quick fall), and at that pace would take longer than
       the part of the window the fits use to sink 35 dB (the range of T30), it meets no noise floor there:
       the decay goes on past the window, and the backward integration of what is there would read it short.
       The window it needs gives that part those 35 dB (the fits leave out the window's last quarter, where it
        fades). Both parts must fall beyond the scatter of their blocks: a response that has sunk into its
        noise floor gives lines of nearly no slope, which at such a pace would "need" minutes. */
    void checkWindowHoldsDecay (Broadband& b, const float* tail, double sampleRate)
    {
        const BlockLevels levels (tail, b.fitLimit, sampleRate);
        const int block = levels.blockLength();
        const int blocks = levels.size();
        if (blocks < 10)
            return;
        const auto late = levels.regress (blocks / 3, blocks),
                   end = levels.regress (blocks - blocks / 3, blocks);
        if (!late.fallsBeyondScatter() || !end.fallsBeyondScatter() || end.slope > 0.5 * late.slope)
            return;
        // A response that still falls at its end at the decay's own pace has met no noise floor: one that
        // falls less than holdsEveryFitDb before the fits stop would lend the noise search its last blocks
        // as a floor. The window check then keeps the fits the window holds, each with its own margin.
        constexpr double heldDb = 35.0, holdsEveryFitDb = 45.0, ownPace = 0.8;
        const double needsBlocks = heldDb / -late.slope;
        if (holdsEveryFitDb / -late.slope <= blocks ||
            (needsBlocks <= blocks && end.slope > ownPace * late.slope))
            return;
        b.decayOutlastsWindow = true;
        b.decayNeedsMs = (float) (needsBlocks * block * 1000.0 / sampleRate / 0.75);
    }

    /** The energy left from each sample of the response up to `count` on (count + 1 values), each sample's
        noise taken off, with the energy that the measurement lost under its noise after it (the decay carried
        on from its last sample) counted in: cut there without it, the curve would plunge at the cut and lend
        any fit that reaches it a decay of its own making. */
    std::vector<double> remainingEnergy (const float* tail, int count, const DecayBeyondEnd& lost)
    {
        double lostEnergy = 0.0;
        if (lost.powerAtEnd > 0.0 && lost.decayDbPerSample < 0.0)
            lostEnergy = lost.powerAtEnd / decayRate (lost.decayDbPerSample);
        std::vector<double> remaining ((size_t) count + 1, 0.0);
        remaining[(size_t) count] = lostEnergy;
        for (int k = count; k-- > 0;)
            remaining[(size_t) k] = remaining[(size_t) k + 1] + (double) tail[k] * tail[k] - lost.noisePower;
        return remaining;
    }

    /** The energy decay curve in dB, 0 at the start; all 0 for a response without energy. */
    std::vector<float> decayCurve (const std::vector<double>& remaining)
    {
        const int count = (int) remaining.size() - 1;
        std::vector<float> decay ((size_t) std::max (0, count), 0.0f);
        const double total = remaining[0];
        if (!std::isfinite (total) || total < 1e-30)
            return decay;
        for (int k = 0; k < count; ++k)
            decay[(size_t) k] =
                (float) (10.0 * std::log10 (std::max (remaining[(size_t) k], 0.0) / total + 1e-30));
        return decay;
    }

    /** Whether a window that a decay outlasts still holds the fit that ends at endDb: the decay must go on
        falling marginDb past that end, at its pace, before the fits stop. Closer to the window's end the
        backward integration misses the energy beyond the window, and reads the decay short. */
    bool windowHoldsFit (const Broadband& b, float endDb, double marginDb, double sampleRate)
    {
        const int limit = std::min (b.fitLimit, (int) b.decayDb.size());
        int end = 0;
        while (end < limit && b.decayDb[(size_t) end] > endDb)
            ++end;
        // The pace the window check measured: 35 dB over three quarters of the window the decay needs.
        const double dbPerMs = 35.0 / (b.decayNeedsMs * 0.75);
        return (limit - end) * 1000.0 / sampleRate * dbPerMs >= marginDb;
    }

    /** A silent (or broken) response holds no room to measure: every figure of it would be made up. */
    bool hasSound (const float* tail, int count)
    {
        double energy = 0.0;
        for (int k = 0; k < count; ++k)
            energy += (double) tail[k] * tail[k];
        return std::isfinite (energy) && energy > 1.0e-30;
    }

    struct DecayRange
    {
        double fromStart = 1.0e9, pastFirstTenDb = 1.0e9;
    };

    /** How far the room's decay stands above the noise floor (the cut's, else the mean of the last tenth of
        the first `limit` samples), in dB of 10 ms levels: from its start, and past its first 10 dB. The decay
        starts at the response's peak: its level there is the line through the decay, from past the direct
        sound to 10 dB above the noise, carried back to the peak, and no louder than the loudest block; the
        line reads through the blocks of a low tail, each of which holds less than a cycle of its sound and
        scatters by several dB. Past its first 10 dB, the decay stands where its first three blocks 10 dB
        below the loudest do; so does its start where a low unit's direct sound stands out more than that
        above the line: the room's decay starts past it. */
    DecayRange decayRangeAboveNoise (const float* tail, int limit, double sampleRate, const NoiseCut& cut)
    {
        const BlockLevels levels (tail, limit, sampleRate);
        const int blocks = levels.size();
        if (blocks < 10)
            return {};
        const int start = levels.rangeStart();
        const double noiseDb = cut.found ? 10.0 * std::log10 (cut.floorPower + 1e-30)
                                         : levels.meanLevel (blocks - std::max (1, blocks / 10), blocks);
        const double pastFirstTenDb = levels.meanLevel (start, std::min (blocks, start + 3));
        // Where the decay past the direct sound sinks to 10 dB above the noise within too few blocks for a
        // line, it is said to start no higher than where its first 10 dB end.
        const auto line = levels.regress (start, levels.endOfDecay (start, noiseDb + 10.0));
        const double loudest = levels[levels.loudest()];
        const bool directSoundStandsOut = !line.valid || line.at (0.0) < loudest - BlockLevels::directSoundDb;
        const double startDb = directSoundStandsOut ? pastFirstTenDb : std::min (loudest, line.at (0.0));
        return {startDb - noiseDb, pastFirstTenDb - noiseDb};
    }
} // namespace

namespace
{
    /** The first sample at or after `from` where the decay curve has sunk to `levelDb`, or the curve's
     * length. */
    int firstAtOrBelowDb (const std::vector<float>& decayDb, int from, float levelDb)
    {
        for (int k = std::max (0, from); k < (int) decayDb.size(); ++k)
            if (decayDb[(size_t) k] <= levelDb)
                return k;
        return (int) decayDb.size();
    }

    /** Where the decay curve, carried on past the response's end as the late decay's line (at `a` nepers of
        power per sample), first sinks to `levelDb` at or after `from`; infinite where it never does. */
    double sampleAtLevel (const std::vector<float>& curve, const std::vector<double>& remaining, double from,
                          float levelDb, double a)
    {
        const int count = (int) curve.size();
        if (from < count)
            if (const int k = firstAtOrBelowDb (curve, (int) from, levelDb); k < count)
                return k;
        if (a <= 0.0)
            return std::numeric_limits<double>::infinity();
        const double endDb = toDb (std::max (remaining[(size_t) count], 1e-30) / remaining[0]);
        return std::max (from, count + std::max (0.0, endDb - levelDb) * std::log (10.0) / 10.0 / a);
    }

    /** The decay's energy from sample `from` to sample `to`: as the response holds it up to its end, and past
       it as the late decay's line, which meets the noise there. A part of the tail that rises out of the
       noise again past the end counts among the energy left, but the decay stands no further above the noise
       there than the line does. */
    double energyBetween (const std::vector<double>& remaining, double from, double to, double a,
                          double noisePower)
    {
        const int count = (int) remaining.size() - 1;
        double energy = 0.0;
        if (from < count)
            energy += remaining[(size_t) from] - remaining[(size_t) std::min (to, (double) count)];
        if (to > count && a > 0.0)
        {
            const double past = std::max (from, (double) count) - count;
            energy += noisePower / a * (std::exp (-a * past) - std::exp (-a * (to - count)));
        }
        return energy;
    }

    /** How far the decay stands above the noise where the decay curve passes `levelDb` (at sample `at`, or at
        the first sample at that level when at < 0): the response's mean power, its noise taken off, while the
        curve falls from 2.5 dB above that level to 2.5 dB below it, against the noise. Past the part the
        response holds above its noise, the curve goes on as the late decay's line carried on, so that the
        margin does not jump where the span reaches the cut: the noise of each update moves the cut. */
    float marginAt (const Broadband& b, const std::vector<double>& remaining, float levelDb, int at,
                    const NoiseCut& cut, double rangeDb)
    {
        const auto& curve = b.decayDb;
        const int count = (int) curve.size();
        const double noisePower = cut.floorPower, a = decayRate (cut.decayDbPerSample);
        if (at >= count)
            levelDb = (float) (toDb (std::max (remaining[(size_t) count], 1e-30) / remaining[0]) +
                               cut.decayDbPerSample * (at - count));
        else if (at >= 0)
            levelDb = curve[(size_t) at];
        const double from = sampleAtLevel (curve, remaining, 0.0, levelDb + 2.5f, a);
        const double to = sampleAtLevel (curve, remaining, from, levelDb - 2.5f, a);
        if (!std::isfinite (to) || from >= to)
            return (float) (rangeDb + std::max (-1000.0f, levelDb));
        const double power = energyBetween (remaining, from, to, a, noisePower) / (to - from);
        return (float) (toDb (std::max (power, 1e-30)) - toDb (noisePower));
    }

    /** The sample from which the response holds the last tenth of its moment (the centre time's weight). */
    int lastTenthOfMoment (const float* tail, int count, double noisePower, double lostMoment)
    {
        double moment = lostMoment;
        for (int k = 0; k < count; ++k)
            moment += k * ((double) tail[k] * tail[k] - noisePower);
        double after = lostMoment;
        for (int k = count; k-- > 0;)
        {
            after += k * ((double) tail[k] * tail[k] - noisePower);
            if (after >= 0.1 * moment)
                return k;
        }
        return 0;
    }

    /** How far the decay stands above the noise where each figure's reading ends. */
    void findMargins (Broadband& b, const float* tail, const std::vector<double>& remaining,
                      const NoiseCut& cut, double sampleRate)
    {
        const double noise = cut.floorPower, a = decayRate (cut.decayDbPerSample);
        // Past the cut, the decay as the energy it holds at the late decay's pace would start above the
        // noise; without a cut, nothing is known past the response's end.
        const double range = a > 0.0 ? toDb (a * std::max (remaining[0], 1e-30)) - toDb (noise) : -1000.0;
        const int n = b.usableLength;
        const double lostMoment = a > 0.0 ? remaining[(size_t) n] * (n + 1.0 / a) : 0.0;
        const auto s50 = (int) std::floor (0.05 * sampleRate), s80 = (int) std::floor (0.08 * sampleRate);
        const auto at = [&] (int sample) { return marginAt (b, remaining, 0.0f, sample, cut, range); };
        const auto level = [&] (float db) { return marginAt (b, remaining, db, -1, cut, range); };
        b.marginDb = {level (-10.0f),
                      level (-25.0f),
                      level (-35.0f),
                      at (s50),
                      at (s80),
                      at (s50),
                      at (lastTenthOfMoment (tail, n, noise, lostMoment))};
    }

    /** The energy of the decay past the cut: what the response holds above its noise from the cut to where
        the noise was measured (measured, its noise taken off as on every sample before the cut), and past
        that the decay's line carried on from the noise's level at the cut (carriedOn), as much of it as the
        response holds of the line just before the cut (lineShareHeldBeforeTheCut). The line alone would
        miss an irregular low tail that rises out of the noise again after the cut; nor does the decay meet
        its noise exactly where the search's line through the whole decay does: a low unit's decay falls
        faster at its end than that line, and lies some dB under the noise at the cut, where the line carried
        on from the noise's level would count several times the energy it holds. */
    struct EnergyPastTheCut
    {
        double measured = 0.0, carriedOn = 0.0;
        double carriedOnUncertainty = 0.0; // standard uncertainty of carriedOn
        double total() const { return std::max (measured, 0.0) + carriedOn; }
    };

    /** How much of the line's decay the response holds just before the cut, as a share of the line's, at
        most all of it: over the stretch where the line stands within 3 dB of the noise, the energy above the
        noise there (raised by figureCoverage standard uncertainties of the noise's) over the line's. The line
        meets the noise at the cut; where a low unit's decay hangs on a plateau and then falls into the noise,
        the line through it falls slower than the decay's end and meets the noise hundreds of milliseconds
        after the response reaches it, and the decay carried on past the cut from the noise's level counted a
        third of the energy left at -25 dB, which the response does not hold. Where the share is what the
        response holds, it is as uncertain as the noise leaves that energy (uncertainty, a share of the
        line's); all of the line is the line's own guess, as before. */
    struct LineShare
    {
        double share = 1.0, uncertainty = 0.0;
    };

    LineShare lineShareHeldBeforeTheCut (const float* tail, const NoiseCut& cut, double a)
    {
        const int n = std::min (cut.length, (int) std::ceil (std::log (2.0) / a));
        if (n < NoiseCovariance::shortestNoise)
            return {};
        const int from = cut.length - n;
        double held = 0.0;
        for (int k = from; k < cut.length; ++k)
            held += (double) tail[k] * tail[k] - cut.floorPower;
        // The line's energy over the stretch: the noise's power times exp (a j) for j = 1 ... n.
        const double line = cut.floorPower * std::exp (a) * std::expm1 (a * n) / std::expm1 (a);
        // Fewer than ten independent samples of the noise there (a band's noise, over the few milliseconds a
        // steep decay takes to fall 3 dB) tell too little of what the response holds: the line stands.
        const double correlation = MeasuredNoise::correlationSamples (tail + from, n);
        if (n < 10.0 * correlation)
            return {};
        const double noise = cut.floorPower * std::sqrt (2.0 * n * correlation);
        const double share = (held + figureCoverage * noise) / line;
        return share < 1.0 ? LineShare{std::max (0.0, share), noise / line} : LineShare{};
    }

    EnergyPastTheCut energyPastTheCut (const float* tail, const NoiseCut& cut)
    {
        const double a = decayRate (cut.decayDbPerSample);
        EnergyPastTheCut past;
        for (int k = cut.length; k < cut.noiseFrom; ++k)
            past.measured += (double) tail[k] * tail[k] - cut.floorPower;
        const double line = cut.floorPower / a * std::exp (-a * (cut.noiseFrom - cut.length));
        const auto held = lineShareHeldBeforeTheCut (tail, cut, a);
        past.carriedOn = line * held.share;
        past.carriedOnUncertainty = line * held.uncertainty;
        return past;
    }

    /** The range of the decay curve each decay time (EDT, T20, T30) is fitted over, in dB. */
    struct DecayTimeRange
    {
        float startDb, endDb;
    };
    constexpr std::array<DecayTimeRange, 3> decayTimeRanges{
        {{0.0f, -10.0f}, {-5.0f, -25.0f}, {-5.0f, -35.0f}}};

    /** EDT, T20 and T30 of a decay curve, fitted within its first `limit` samples. */
    std::array<DecayFit, 3> decayTimesOf (const std::vector<float>& decayDb, double sampleRate, int limit)
    {
        std::array<DecayFit, 3> fits;
        for (size_t f = 0; f < fits.size(); ++f)
            fits[f] = fitDecayTime (decayDb, sampleRate, decayTimeRanges[f].startDb, decayTimeRanges[f].endDb,
                                    limit);
        return fits;
    }

    /** How far a decay time (timeMs) moves, as a share of it, when either end of its range moves by half a
        dB (or by the shifts given): where the decay curve does not fall at a steady pace over the range, the
       figure hangs on where exactly the range ends, which the noise of each update moves. A low unit's direct
       sound stands out of its room's decay and bends the curve's first part so. */
    float spreadOfFit (const Broadband& b, double sampleRate, float startDb, float endDb, float timeMs,
                       float startShiftDb = 0.5f, float endShiftDb = 0.5f)
    {
        float spread = 0.0f;
        for (auto [from, to] :
             {std::pair{startDb, endDb - endShiftDb}, std::pair{startDb, endDb + endShiftDb},
              std::pair{startDb - startShiftDb, endDb}, std::pair{startDb + startShiftDb, endDb}})
        {
            if (from > 0.0f)
                continue;
            const auto moved = fitDecayTime (b.decayDb, sampleRate, from, to, b.fitLimit);
            if (moved.valid)
                spread = std::max (spread, std::abs (moved.timeMs - timeMs) / timeMs);
        }
        return spread;
    }

    /** Gives each figure of a response that has room for it and fits steadily, on its own. */
    void showWhatHasRoomAndFitsSteadily (Broadband& b)
    {
        std::array<bool, figureCount> shown{};
        for (size_t f = 0; f < shown.size(); ++f)
            shown[f] = hasRoomFor (b, (Figure) f) && fitsSteadily (b, (Figure) f, false);
        showOnly (b, shown);
    }

    /** The standard uncertainty the noise leaves in C50 and C80 (dB), D50 and Ts (shares of them), to first
        order in each sample's energy: a sample's noise n gives its energy 2 s n + n^2 - noise, whose variance
        is 4 s^2 noise + 2 noise^2 for each independent sample, the samples measured past the cut too (their
        energy is the decay's past it); the noise taken off every sample is known only to within
        sqrt (2 / its independent samples); a noise not taken off biases each part by its energy. A part of a
        decay that meets its noise after a few independent samples of it is known no better. */
    std::array<float, 4> ratioUncertainties (const float* tail, int count, double sampleRate,
                                             const DecayBeyondEnd& lost, const MeasuredNoise& noise)
    {
        const double s50 = std::floor (0.05 * sampleRate), s80 = std::floor (0.08 * sampleRate);
        const double power = noise.subtracted ? noise.power : 0.0;
        const double a = lost.powerAtEnd > 0.0 ? decayRate (lost.decayDbPerSample) : 0.0;
        const auto lostFrom = [&] (double k)
        { return a > 0.0 ? lost.powerAtEnd / a * std::exp (-a * std::max (0.0, k - count)) : 0.0; };
        const double lostAll = lostFrom (count),
                     lostMoment = a > 0.0 ? lost.powerAtEnd * (count / a + 1 / (a * a)) : 0.0;
        double early50 = lostAll - lostFrom (s50), late50 = lostFrom (s50);
        double early80 = lostAll - lostFrom (s80), late80 = lostFrom (s80), moment = lostMoment;
        for (int k = 0; k < count; ++k)
        {
            const double e = (double) tail[k] * tail[k] - power;
            (k < s50 ? early50 : late50) += e;
            (k < s80 ? early80 : late80) += e;
            moment += k * e;
        }
        const double total = early50 + late50;
        std::array<float, 4> spread;
        spread.fill (1.0e9f);
        if (early50 <= 0.0 || late50 <= 0.0 || early80 <= 0.0 || late80 <= 0.0 || moment <= 0.0)
            return spread;

        // Each figure's change for a change of one sample's energy (g), and for one of the noise's power
        // through what was taken off and through the energy carried on past the end (which starts at the
        // noise's level, so grows with it).
        constexpr double dB = 10.0 / 2.302585092994046;
        const auto g = [&] (int f, double k)
        {
            switch (f)
            {
            case 0:
                return dB * (k < s50 ? 1.0 / early50 : -1.0 / late50);
            case 1:
                return dB * (k < s80 ? 1.0 / early80 : -1.0 / late80);
            case 2:
                return (k < s50 ? 1.0 / early50 : 0.0) - 1.0 / total;
            default:
                return k / moment - 1.0 / total;
            }
        };
        // Each figure's change for a unit of energy more past the end, spread as the decay carried on spreads
        // it.
        const double perLost = lostAll > 0.0 ? 1.0 / lostAll : 0.0;
        const std::array<double, 4> viaLost = {
            dB * ((lostAll - lostFrom (s50)) / early50 - lostFrom (s50) / late50) * perLost,
            dB * ((lostAll - lostFrom (s80)) / early80 - lostFrom (s80) / late80) * perLost,
            ((lostAll - lostFrom (s50)) / early50 - lostAll / total) * perLost,
            (lostMoment / moment - lostAll / total) * perLost};
        for (int f = 0; f < 4; ++f)
        {
            const double viaEnd = viaLost[(size_t) f];
            double perNoise = viaEnd * noise.pastEndPerPower (count), bias = 0.0;
            for (int k = 0; k < count; ++k)
            {
                const double gk = g (f, k);
                perNoise -= gk;
                bias += gk * noise.power;
            }
            // The samples measured past the end count as the energy carried on past it does.
            double variance = noise.weightedEnergyVariance (
                tail, noise.energySpan (count), [&] (int k) { return k < count ? g (f, k) : viaEnd; });
            if (noise.subtracted)
                variance += perNoise * perNoise * noise.powerUncertainty * noise.powerUncertainty +
                            std::pow (g (f, noise.decayLeftAt) * noise.decayLeft, 2.0) +
                            std::pow (viaEnd * noise.carriedOnUncertainty, 2.0);
            else
                variance += bias * bias;
            spread[(size_t) f] = (float) std::sqrt (variance);
        }
        return spread;
    }

    /** The standard uncertainty the noise leaves in each decay time (EDT, T20, T30), as a share of it, to
        first order (as ratioUncertainties does for the energy ratios): how far it tilts the fit's line
        (DecayCurveUncertainty::slopeShare, as a band's T20 counts it), and how far it moves the curve's level
        at each end of the range, and so where the range ends: the time read with either end moved by its
        level's standard uncertainty, where a low unit's stepped decay makes it jump. A step of the curve
        within the expanded reach of that uncertainty (figureCoverage times it) counts whole, brought back to
        a standard uncertainty, as a band's T20 counts every end within its reach: the time then takes either
        of two values from one update to the next, and the coverage interval of such a value holds both. */
    std::array<float, 3> noiseUncertaintyOfDecayTimes (const Broadband& b, const float* tail,
                                                       const std::vector<double>& remaining,
                                                       const MeasuredNoise& noise, double sampleRate)
    {
        const int limit = std::min (b.fitLimit, (int) remaining.size() - 1);
        const DecayCurveUncertainty curve (tail, remaining, noise, b.noiseFound);
        // T20 and T30 start their ranges at one sample: its level's uncertainty (a sum over every sample's
        // noise) is worked out once.
        std::map<int, float> levels;
        const auto levelUncertainty = [&] (int k)
        {
            const auto [found, added] = levels.try_emplace (k, 0.0f);
            if (added)
                found->second = (float) curve.levelDb (k);
            return found->second;
        };
        const std::array<DecayFit, 3> read = {b.readEdt, b.readT20, b.readT30};
        std::array<float, 3> spread{};
        for (size_t f = 0; f < spread.size(); ++f)
        {
            const float startDb = decayTimeRanges[f].startDb, endDb = decayTimeRanges[f].endDb;
            const int from = firstAtOrBelowDb (b.decayDb, 0, startDb);
            const int to = firstAtOrBelowDb (b.decayDb, from, endDb);
            if (!read[f].valid || to >= limit || to - from <= 3)
                continue;
            const auto ofShift = [&] (float startShiftDb, float endShiftDb)
            {
                const auto moved = [&] (float times)
                {
                    return (double) spreadOfFit (b, sampleRate, startDb, endDb, read[f].timeMs,
                                                 times * startShiftDb, times * endShiftDb);
                };
                return std::max (moved (1.0f), moved (figureCoverage) / figureCoverage);
            };
            const double ofSlope = curve.slopeShare (tail, b.decayDb, from, to);
            const double ofStart = ofShift (levelUncertainty (from), 0.0f);
            const double ofEnd = ofShift (0.0f, levelUncertainty (to));
            spread[f] = (float) std::sqrt (ofSlope * ofSlope + ofStart * ofStart + ofEnd * ofEnd);
        }
        return spread;
    }

    /** The noise a decay was read against, measured for the uncertainty it leaves: past the cut where the
        search found the decay meet it (cut, taken off every sample; past, the decay's energy counted past
        it), else the last tenth of the part the fits use, whose mean square it is (left on). */
    MeasuredNoise noiseReadAgainst (const Broadband& b, const float* tail, const NoiseCut& cut,
                                    const EnergyPastTheCut& past)
    {
        if (b.crossingFound)
        {
            auto noise =
                MeasuredNoise::measure (tail, cut.noiseFrom, std::max (cut.noiseFrom + 2, b.windowFitLimit),
                                        cut.floorPower, true, b.usableLength);
            noise.measuredPastTo = cut.noiseFrom;
            noise.carriedOn = past.carriedOn;
            noise.carriedOnUncertainty = past.carriedOnUncertainty;
            return noise;
        }
        const int from = std::max (0, b.fitLimit - std::max (1, b.fitLimit / 10));
        return MeasuredNoise::measure (tail, from, std::max (from + 2, b.fitLimit),
                                       meanSquare (tail, from, b.fitLimit), false, b.usableLength);
    }

    /** What analyseDecay found on its way that the readings after it use again. */
    struct DecayReading
    {
        NoiseCut cut;          // where the decay was cut at its noise; none where it outlasts the window
        EnergyPastTheCut past; // the decay's energy counted past the cut, where the search found one
        std::vector<double> remaining; // the energy left from each sample on, as the decay curve counts it
    };

    /** What analyseDecay reads: the whole response (with its energy ratios' uncertainty), or an octave band's
        own filtered response (no energy ratios). */
    enum class DecayOf
    {
        wholeResponse,
        band
    };

    /** The decay of a tail from its peak on, its fits and its energy ratios, in the window b describes, each
        with what it is judged by (nothing yet given: see showWhatHasRoomAndFitsSteadily). */
    DecayReading analyseDecay (Broadband& b, const float* tail, double sampleRate, DecayOf what)
    {
        const bool judgeRatios = what == DecayOf::wholeResponse;
        DecayBeyondEnd lost;
        NoiseCut cut;
        EnergyPastTheCut past;
        if (b.cutAtNoiseFloor)
        {
            // A decay still falling at the window's end has no floor to meet there, whatever the search makes
            // of its last part; but one the search finds meet a level floor inside the window does not
            // outlast it, whatever the lines through its last two thirds say (meetsALevelFloor). Nor does a
            // band whose noise the search finds at all: a band of a low unit's leakage, some 30 to 40 dB
            // above its noise, sinks into it so slowly that its last third falls as a decay would, and read
            // from the window with its noise in it, its T20 came out 3 to 8 % long. A band whose decay does
            // outlast the window falls less than the 45 dB the window check asks over it, so that the floor
            // the search may make of its end lies too close under its start for a T20 (t20RangeDb): it shows
            // none.
            checkWindowHoldsDecay (b, tail, sampleRate);
            cut = findNoiseCut (tail, b.fitLimit, sampleRate);
            if (b.decayOutlastsWindow &&
                (what == DecayOf::band ? cut.found : cut.meetsALevelFloor (tail, b.fitLimit, sampleRate)))
            {
                b.decayOutlastsWindow = false;
                b.decayNeedsMs = 0.0f;
            }
            if (b.decayOutlastsWindow)
                cut = {};
            else
            {
                b.noiseFound = true;
                const auto range = decayRangeAboveNoise (tail, b.fitLimit, sampleRate, cut);
                b.decayRangeDb = (float) range.fromStart;
                b.lateRangeDb = (float) range.pastFirstTenDb;
            }
            if (cut.found && cut.length >= 16)
            {
                b.usableLength = cut.length;
                b.fitLimit = std::min (b.fitLimit, cut.length);
                // The noise lies on every sample up to the cut too: taken off their energy, it no longer
                // lengthens the decay's start or adds a late part to the energy ratios.
                past = energyPastTheCut (tail, cut);
                lost = {past.total() * decayRate (cut.decayDbPerSample), cut.decayDbPerSample,
                        cut.floorPower};
            }
        }

        auto remaining = remainingEnergy (tail, b.usableLength, lost);
        b.decayDb = decayCurve (remaining);
        const auto read = decayTimesOf (b.decayDb, sampleRate, b.fitLimit);
        b.readEdt = read[0];
        b.readT20 = read[1];
        b.readT30 = read[2];
        b.fitSpread.fill (0.0f);
        for (size_t f = 0; f < read.size(); ++f)
            if (read[f].valid)
                b.fitSpread[f] = spreadOfFit (b, sampleRate, decayTimeRanges[f].startDb,
                                              decayTimeRanges[f].endDb, read[f].timeMs);
        // The margin each fit needs, measured on exponential decays of one to four windows: with it, EDT and
        // T20 read at most 4.5 % short and T30 4 %; the shorter a fit's span, the more the energy the window
        // misses bends it.
        if (b.decayOutlastsWindow)
            for (auto [fit, endDb, marginDb] :
                 {std::tuple{&b.readEdt, -10.0f, 8.0}, std::tuple{&b.readT20, -25.0f, 4.0},
                  std::tuple{&b.readT30, -35.0f, 0.5}})
                if (!windowHoldsFit (b, endDb, marginDb, sampleRate))
                    *fit = {};
        // The energy ratios count the decay that goes on under the noise, as the line down to the noise
        // continues: a response cut before 80 ms would otherwise have no late part at all.
        b.clarity = clarityMetrics (tail, b.usableLength, sampleRate, lost);
        b.beyondCut = lost;
        judgeDecayRange (b);

        // Where the search found no crossing, the figures' margins are read against the mean of the last
        // tenth, the noise the search starts from; where what lies there still falls, it is decay and no
        // floor: the window check's rule alone holds.
        b.marginDb.fill (unjudgedMarginDb);
        b.ratioUncertainty.fill (0.0f);
        b.timeUncertainty.fill (0.0f);
        b.noisePower = 0.0;
        b.crossingFound = cut.found && cut.length >= 16;
        if (b.crossingFound)
        {
            findMargins (b, tail, remaining, cut, sampleRate);
            b.noisePower = cut.floorPower;
            if (judgeRatios)
            {
                auto noise = noiseReadAgainst (b, tail, cut, past);
                noise.findDecayLeft (tail, cut.noiseFrom, std::max (cut.noiseFrom + 2, b.windowFitLimit),
                                     sampleRate);
                b.ratioUncertainty = ratioUncertainties (tail, b.usableLength, sampleRate, lost, noise);
                b.timeUncertainty = noiseUncertaintyOfDecayTimes (b, tail, remaining, noise, sampleRate);
            }
        }
        else if (b.noiseFound && !cut.stillFalls)
        {
            NoiseCut floor;
            const int floorFrom = std::max (0, b.fitLimit - std::max (1, b.fitLimit / 10));
            floor.floorPower = b.noisePower = meanSquare (tail, floorFrom, b.fitLimit);
            findMargins (b, tail, remainingEnergy (tail, b.usableLength, {0.0, 0.0, floor.floorPower}), floor,
                         sampleRate);
            if (judgeRatios)
            {
                const auto noise = noiseReadAgainst (b, tail, cut, past);
                b.ratioUncertainty = ratioUncertainties (tail, b.usableLength, sampleRate, lost, noise);
                b.timeUncertainty = noiseUncertaintyOfDecayTimes (b, tail, remaining, noise, sampleRate);
            }
        }
        return {cut, past, std::move (remaining)};
    }

    /** The spread of the noise of two samples' difference as erfc asks it: sqrt 2 times their noise together,
        that is twice one sample's RMS. */
    double spreadOfTwo (double noisePower)
    {
        return 2.0 * std::sqrt (noisePower);
    }

    /** The chance that sample k of the response, not its largest sample p, is its true largest: that the
        noise of the two reverses their order, their gap taken gapWidened narrower (what the analyser's
        weighting measurably widened it by: TopGapWeighting). */
    double chanceOfLargest (const std::vector<float>& ir, int p, int k, double noisePower,
                            double gapWidened = 0.0)
    {
        return 0.5 * std::erfc ((std::abs (ir[(size_t) p]) - std::abs (ir[(size_t) k]) - gapWidened) /
                                spreadOfTwo (noisePower));
    }

    /** The first and last samples of the response's loudest lobe: those around its largest sample of the same
        sign as it, within the part read. */
    std::pair<int, int> loudestLobe (const Broadband& b, const std::vector<float>& ir)
    {
        const int p = b.tailStart, end = std::min ((int) ir.size(), p + b.usableLength);
        const float top = ir[(size_t) p];
        const auto inLobe = [&] (int k) { return k >= 0 && k < end && ir[(size_t) k] * top > 0.0f; };
        int first = p, last = p;
        while (inLobe (first - 1))
            --first;
        while (inLobe (last + 1))
            ++last;
        return {first, last};
    }

    /** Where the response's true largest sample lies, as far as its noise tells, in samples from its largest
        one: the mean of the places of the loudest lobe's samples, each weighted by its chance of being it
        (chanceOfLargest); and the standard uncertainty the noise leaves in that mean, propagated to first
       order from each sample's noise (the chance of each moves with its own sample and with the largest one);
       and how far the samples that may be the largest spread around that mean. */
    struct LikelyLargest
    {
        double at = 0.0, uncertainty = 0.0;
        // How far the samples that may be the largest lie from `at`: the root mean square of their
        // distances, over their chances.
        double spread = 0.0;
    };

    LikelyLargest likelyLargest (const Broadband& b, const std::vector<float>& ir)
    {
        const int p = b.tailStart;
        const auto [first, last] = loudestLobe (b, ir);
        double chances = 0.0, moment = 0.0, squares = 0.0;
        for (int k = first; k <= last; ++k)
        {
            const double chance = chanceOfLargest (ir, p, k, b.noisePower);
            chances += chance;
            moment += chance * (k - p);
            squares += chance * (k - p) * (k - p);
        }
        const double at = moment / chances;
        // d chance / d |sample| = exp (-z^2) / (spread sqrt pi), z its distance below the largest over spread
        const double spread = spreadOfTwo (b.noisePower);
        double ownSquares = 0.0, shared = 0.0;
        for (int k = first; k <= last; ++k)
        {
            if (k == p)
                continue;
            const double z = (std::abs (ir[(size_t) p]) - std::abs (ir[(size_t) k])) / spread;
            const double slope = std::exp (-z * z) / (spread * std::sqrt (juce::MathConstants<double>::pi));
            const double g = slope * (k - p - at) / chances;
            ownSquares += g * g;
            shared += g;
        }
        return {at, std::sqrt (b.noisePower * (ownSquares + shared * shared)),
                std::sqrt (std::max (0.0, squares / chances - at * at))};
    }

    /** Takes into each energy ratio's uncertainty where the response starts. It starts at its largest sample;
        where another sample of its loudest lobe lies near it, within the noise's reach, the noise of each
        update may make either the largest, and the ratios, counted from it, move with it: a low unit's lobe
       is broad against its noise, and a band-limited unit's top may be two samples of nearly the same height.
        Each sample of the lobe is the response's true largest with the chance that the noise of the two
        (sqrt 2 times its RMS together) reverses their order; a ratio moves as it would if it started there,
        taken as growing evenly from the largest sample to the farthest on each side that still has a chance.
        Such a start is not a spread around the ratio given but another value of it, which is the truth
        whenever that sample is the largest: a sample within the expanded reach of that noise (ratioCoverage
        times it, where its chance is that of a normal draw beyond ratioCoverage standard deviations) makes
        the ratio uncertain by its whole move, as the coverage interval of a value that takes either of two
        values holds both; one farther off by its move scaled down in proportion to its chance, so that the
        uncertainty does not come and go with a sample's noise crossing the reach. The largest of these
        expanded moves, brought back to a standard uncertainty (over figureCoverage, which the figure's is
        expanded by to be judged), or the root mean square of the moves over
        their chances where that is larger (a broad top, many of whose samples are as likely), joins the
        noise's. A gap the analyser's weighting of badly heard bins widened counts as narrower by what that
        widening measurably is (TopGapWeighting, on the samples of a narrow top): the weighting smooths a
        band-limited unit's top, and may order two of its samples otherwise than the response does. */
    void addStartUncertainty (Broadband& b, const std::vector<float>& ir, double sampleRate,
                              const LobeTop& top, const WeightedOff& weightedOff)
    {
        const int n = (int) ir.size(), p = b.tailStart, end = std::min (n, p + b.usableLength);
        if (!(b.noisePower > 0.0))
            return;
        // Only a narrow top is tested: a broad one (a low unit's) is counted by its many samples' chances.
        // The response holds only its noise in the last tenth of its fits' range, where the noise search
        // starts.
        const WeightedOff none;
        const int fitEnd = p + b.fitLimit;
        const TopGapWeighting weighting (top.broad ? none : weightedOff, ir, p, top.first, top.last,
                                         fitEnd - std::max (1, b.fitLimit / 10), fitEnd);
        const auto chance = [&] (int k)
        { return chanceOfLargest (ir, p, k, b.noisePower, weighting.widened (k)); };
        constexpr double leastChance = 1.0e-4;
        const auto [lobeFirst, lobeLast] = loudestLobe (b, ir);
        int first = p, last = p;
        for (int k = p - 1; k >= lobeFirst; --k)
            first = chance (k) >= leastChance ? k : first;
        for (int k = p + 1; k <= lobeLast; ++k)
            last = chance (k) >= leastChance ? k : last;
        std::array<std::array<double, 4>, 2> moved{}; // per side: each ratio's change, started at its end
        for (int side = 0; side < 2; ++side)
        {
            const int start = side == 0 ? first : last;
            if (start == p)
                continue;
            const auto c = clarityMetrics (ir.data() + start, end - start, sampleRate, b.beyondCut);
            moved[(size_t) side] = {c.c50Db - b.clarity.c50Db, c.c80Db - b.clarity.c80Db,
                                    c.d50Pct / std::max (1.0e-9f, b.clarity.d50Pct) - 1.0,
                                    c.tsMs / std::max (1.0e-9f, b.clarity.tsMs) - 1.0};
        }
        const double chanceAtReach = 0.5 * std::erfc (ratioCoverage / std::sqrt (2.0));
        double chances = 0.0;
        std::array<double, 4> squares{}, expanded{};
        for (int k = first; k <= last; ++k)
        {
            const double w = chance (k);
            chances += w;
            const int side = k < p ? 0 : 1, reach = (side == 0 ? first : last) - p;
            const double along = reach != 0 ? (double) (k - p) / reach : 0.0;
            const double weight = std::min (1.0, w / chanceAtReach);
            for (size_t f = 0; f < squares.size(); ++f)
            {
                const double move = along * moved[(size_t) side][f];
                squares[f] += w * move * move;
                expanded[f] = std::max (expanded[f], weight * std::abs (move));
            }
        }
        for (size_t f = 0; f < squares.size(); ++f)
        {
            const double fromStart =
                std::max (std::sqrt (squares[f] / std::max (chances, 1.0e-30)), expanded[f] / figureCoverage);
            b.ratioUncertainty[f] = (float) std::hypot ((double) b.ratioUncertainty[f], fromStart);
        }
    }

    /** EDT, T20 and T30 read from sample `start` of a response rather than from its peak: its decay curve
        made as analyseDecay makes it (up to the same end, with the same energy carried on past it) and fitted
        within the same limit. */
    std::array<DecayFit, 3> decayTimesFrom (const Broadband& b, const std::vector<float>& ir, int start,
                                            double sampleRate)
    {
        const int shift = start - b.tailStart, count = b.usableLength - shift;
        if (start < 0 || count < 16)
            return {};
        return decayTimesOf (decayCurve (remainingEnergy (ir.data() + start, count, b.beyondCut)), sampleRate,
                             b.fitLimit - shift);
    }

    /** Reads each decay time the peak gave from where the true largest sample of the response's loudest lobe
        likely lies (likelyLargest), where that lobe is broad (LobeTop): the noise moves the largest sample
       along a low unit's broad lobe from one update to the next, and the decay read from it moves with it,
       while the place all the lobe's samples tell hardly does. That place is where the largest lies on
       average, not where it lies: where the noise leaves the top flat, any sample within its reach may be the
       largest, and on a lopsided top (a quick rise, a slow fall) more of them lie on one side, so that the
       mean sits off the largest by more than the noise moves the mean. The place is as uncertain as the
       larger of the two: how far the noise moves the mean, and how far the samples that may be the largest
       spread around it (as the energy ratios count where the response starts). The decay time's uncertainty
       takes in how far it moves with that place: its change over the place's standard uncertainty (or a
       sample) either way times that uncertainty (with that of rounding it to a sample), as a share of it. A
       fit that cannot be read from there, or from beside it, is as uncertain as its tolerance allows ten
       times over. */
    void readDecayTimesFromLikelyLargest (Broadband& b, const std::vector<float>& ir, double sampleRate,
                                          const LobeTop& top)
    {
        if (!top.broad)
            return;
        const auto likely = likelyLargest (b, ir);
        const int start = b.tailStart + (int) std::lround (likely.at);
        std::array<DecayFit*, 3> read = {&b.readEdt, &b.readT20, &b.readT30};
        const auto atLikely = start == b.tailStart ? std::array<DecayFit, 3>{b.readEdt, b.readT20, b.readT30}
                                                   : decayTimesFrom (b, ir, start, sampleRate);
        const double place = std::max (likely.uncertainty, likely.spread);
        const double uncertainty = std::sqrt (place * place + 1.0 / 12.0);
        const int step = std::max (1, (int) std::ceil (uncertainty));
        const auto before = decayTimesFrom (b, ir, start - step, sampleRate),
                   after = decayTimesFrom (b, ir, start + step, sampleRate);
        for (size_t f = 0; f < read.size(); ++f)
        {
            if (!read[f]->valid)
                continue;
            double moved = 10.0 * toleranceOf ((Figure) f);
            if (atLikely[f].valid && before[f].valid && after[f].valid)
            {
                *read[f] = atLikely[f];
                moved = std::abs (after[f].timeMs - before[f].timeMs) / (2.0 * step) * uncertainty /
                        atLikely[f].timeMs;
            }
            b.timeUncertainty[f] =
                (float) std::sqrt ((double) b.timeUncertainty[f] * b.timeUncertainty[f] + moved * moved);
        }
    }
} // namespace

bool Broadband::givesNoFigures() const noexcept
{
    return noiseFound && (decayInNoise || decaySunkEarly);
}

void judgeDecayRange (Broadband& b, float slackDb)
{
    b.decayInNoise = b.noiseFound && b.decayRangeDb < shortestDecayRangeDb - slackDb;
    b.decaySunkEarly = b.noiseFound && !b.decayInNoise && !b.readEdt.valid && b.usableLength < b.tailLength;
}

bool hasRangeFor (const Broadband& b, Figure f, float slackDb)
{
    const bool fromStart = f == Figure::edt && b.crossingFound;
    return !b.noiseFound || (fromStart ? b.decayRangeDb : b.lateRangeDb) >= shortestDecayRangeDb - slackDb;
}

bool hasRoomFor (const Broadband& b, Figure f, float slackDb)
{
    return !b.noiseFound || (!b.givesNoFigures() && hasRangeFor (b, f, slackDb) &&
                             b.marginDb[(size_t) f] >= figureMarginDb - slackDb && settles (b, f, slackDb));
}

bool isInDb (Figure f)
{
    return f == Figure::c50 || f == Figure::c80;
}

float toleranceOf (Figure f)
{
    if (isInDb (f))
        return clarityToleranceDb;
    return f == Figure::t30 ? t30ToleranceShare : ratioToleranceShare;
}

namespace
{
    template <typename Reading> auto& uncertaintyIn (Reading& b, Figure f)
    {
        return f < Figure::c50 ? b.timeUncertainty[(size_t) f]
                               : b.ratioUncertainty[(size_t) f - (size_t) Figure::c50];
    }
} // namespace

float& uncertaintyOf (Broadband& b, Figure f)
{
    return uncertaintyIn (b, f);
}

float expandedUncertainty (const Broadband& b, Figure f)
{
    return figureCoverage * uncertaintyIn (b, f);
}

float settlingUncertainty (const Broadband& b, Figure f)
{
    const int n = b.uncertaintyReadings[(size_t) f];
    const float raised =
        n > 0 && n < settledUncertaintyReadings ? 1.0f + 1.0f / std::sqrt (2.0f * (float) n) : 1.0f;
    return raised * expandedUncertainty (b, f);
}

bool isStillSettling (const Broadband& b, Figure f)
{
    return settles (b, f) && settlingUncertainty (b, f) > toleranceOf (f);
}

bool settles (const Broadband& b, Figure f, float slackDb)
{
    return expandedUncertainty (b, f) <= toleranceOf (f) * std::pow (10.0f, slackDb / 20.0f);
}

bool fitsSteadily (const Broadband& b, Figure f, bool shownBefore)
{
    const bool decayTime = f == Figure::edt || f == Figure::t20 || f == Figure::t30;
    return !decayTime || b.fitSpread[(size_t) f] <= steadyFitShare * (shownBefore ? 2.0f : 1.0f);
}

bool bandFitsSteadily (const OctaveBandDecay& band, float slackDb)
{
    return band.t20Spread <= bandT20ToleranceShare * std::pow (10.0f, slackDb / 20.0f);
}

bool isRead (const Broadband& b, Figure f)
{
    switch (f)
    {
    case Figure::edt:
        return b.readEdt.valid;
    case Figure::t20:
        return b.readT20.valid;
    case Figure::t30:
        return b.readT30.valid;
    case Figure::c50:
    case Figure::c80:
    case Figure::d50:
    case Figure::ts:
        return b.accepted;
    }
    return false;
}

void showOnly (Broadband& b, const std::array<bool, figureCount>& shown)
{
    const auto given = [&] (Figure f) { return shown[(size_t) f] && isRead (b, f); };
    b.edt = given (Figure::edt) ? b.readEdt : DecayFit{};
    b.t20 = given (Figure::t20) ? b.readT20 : DecayFit{};
    b.t30 = given (Figure::t30) ? b.readT30 : DecayFit{};
    b.ratiosGiven = {given (Figure::c50), given (Figure::c80), given (Figure::d50), given (Figure::ts)};
}

Broadband analyseBroadband (const std::vector<float>& ir, float peakIndex, double sampleRate, float irPostMs,
                            bool cutAtNoiseFloor, const WeightedOff& weightedOff)
{
    Broadband b;
    const int n = (int) ir.size();
    if (n == 0)
        return b;
    const int p = juce::jlimit (0, n - 1, (int) peakIndex);
    const int m = n - p;
    if (m < 16 || !hasSound (ir.data() + p, m))
        return b;

    b.accepted = true;
    b.tailStart = p;
    b.tailLength = b.usableLength = m;
    const int q = (int) ((double) irPostMs * sampleRate / 1000.0);
    b.fitLimit = b.windowFitLimit = juce::jlimit (0, m, m - std::min (n / 4, q / 4));
    b.cutAtNoiseFloor = cutAtNoiseFloor;
    analyseDecay (b, ir.data() + p, sampleRate, DecayOf::wholeResponse);
    if (b.noisePower > 0.0)
    {
        // The top of the response's loudest lobe, within the part read.
        const auto top = LobeTop::of (ir, p, std::min (n, p + b.usableLength));
        addStartUncertainty (b, ir, sampleRate, top, weightedOff);
        readDecayTimesFromLikelyLargest (b, ir, sampleRate, top);
    }
    showWhatHasRoomAndFitsSteadily (b);
    return b;
}

StiResult estimateSti (const std::vector<float>& ir, const Broadband& b, double sampleRate,
                       const std::vector<OctaveBandDecay>& bands)
{
    if (!b.accepted)
        return {};
    std::vector<double> heard;
    for (const auto& band : bands)
        if (band.heard)
            heard.push_back (band.centreHz);
    return stiApproximation (ir.data() + b.tailStart, b.usableLength, sampleRate, heard);
}

namespace
{
    /** Every sample, from `from` on and within the first `count`, at which a decay curve first sinks to some
        level within reachDb of levelDb: where a fit's range that ends at such a level ends. */
    std::vector<int> endsWithinReach (const std::vector<float>& curve, int from, int count, float levelDb,
                                      float reachDb)
    {
        std::vector<int> ends;
        float lowest = std::numeric_limits<float>::max();
        for (int k = std::max (0, from); k < count; ++k)
        {
            const float level = curve[(size_t) k];
            if (level <= levelDb + reachDb && level < lowest)
                ends.push_back (k);
            lowest = std::min (lowest, level);
            if (level <= levelDb - reachDb)
                break;
        }
        return ends;
    }

    /** The expanded uncertainty of a band's T20 (bandT20Coverage standard uncertainties), as a share of it:
        how far it moves when either end of its range moves anywhere within that reach of the noise's
        uncertainty of the curve there, and how far the noise tilts the line through the range, taken
        together. Where the curve hardly falls over a stretch at either end of the range, as a band holding a
        low unit's direct sound, another band's, or a few room modes each with its own decay may, the figure
        hangs on where exactly its range ends, and a few hundredths of a dB of noise move it by a tenth. */
    struct T20Uncertainty
    {
        float spread = 0.0f;
        float degrees = std::numeric_limits<float>::infinity(); // of the noise it was counted from
    };

    T20Uncertainty t20Uncertainty (const Broadband& own, const float* tail, const DecayReading& reading,
                                   double sampleRate)
    {
        const auto& curve = own.decayDb;
        const int count = std::min ((int) curve.size(), own.fitLimit);
        const int start = firstAtOrBelowDb (curve, 0, -5.0f), end = firstAtOrBelowDb (curve, start, -25.0f);
        if (!own.readT20.valid || end >= count)
            return {};
        const auto noise = noiseReadAgainst (own, tail, reading.cut, reading.past);
        const DecayCurveUncertainty uncertainty (tail, reading.remaining, noise, own.noiseFound);
        const auto reach = [&] (int k) { return (float) (bandT20Coverage * uncertainty.levelDb (k)); };
        const auto starts = endsWithinReach (curve, 0, count, -5.0f, reach (start));
        const auto ends = endsWithinReach (curve, start, count, -25.0f, reach (end));
        const CurveSums sums (curve, std::max (end, ends.back()) + 1);
        double moved = 0.0;
        const auto consider = [&] (int from, int to)
        {
            if (to - from <= 3)
                return;
            if (const double timeMs = sums.timeMs (from, to, sampleRate); timeMs > 0.0)
                moved = std::max (moved, std::abs (timeMs / own.readT20.timeMs - 1.0));
        };
        for (int from : starts)
            consider (from, end);
        for (int to : ends)
            consider (start, to);
        // One analysis counts at most ten times the tolerance, so that one the noise leaves far off does not
        // hide the band for good among the readings averaged since the start.
        const double tilted = bandT20Coverage * uncertainty.slopeShare (tail, curve, start, end);
        return {(float) std::min (10.0 * bandT20ToleranceShare, std::sqrt (moved * moved + tilted * tilted)),
                (float) noise.degreesOfFreedom()};
    }

    /** A band's decay read from its own filtered response as the broadband one is read: without that, a band
        whose noise lies 30 dB under its start reads a T20 a third too long, the noise it integrates. */
    void readBandDecay (OctaveBandDecay& band, const std::vector<float>& filtered, const Broadband& b,
                        double sampleRate)
    {
        Broadband own;
        own.accepted = true;
        own.tailStart = b.tailStart;
        own.tailLength = own.usableLength = b.tailLength;
        own.fitLimit = own.windowFitLimit = b.windowFitLimit;
        own.cutAtNoiseFloor = b.cutAtNoiseFloor;
        const float* tail = filtered.data() + b.tailStart;
        const auto reading = analyseDecay (own, tail, sampleRate, DecayOf::band);
        // A band's decay times are held here to its range and margins; how steadily its T20 falls is judged
        // by its own rule (bandFitsSteadily), which its hint names.
        const auto t20Spread = t20Uncertainty (own, tail, reading, sampleRate);
        own.fitSpread.fill (0.0f);
        showWhatHasRoomAndFitsSteadily (own);
        // ISO 3382-1 ends each fit 10 dB above the noise, so that a decay must start 35 dB above it for T20
        // and 45 dB for T30; a band's blocks scatter more than the whole response's, and so does the noise
        // found under them, so a band's decay must start that far above its noise whatever its margins say.
        const bool measured = own.cutAtNoiseFloor && !own.decayOutlastsWindow;
        if (measured && own.lateRangeDb < t20RangeDb)
            own.t20 = {};
        if (measured && own.lateRangeDb < t30RangeDb)
            own.t30 = {};
        band.t20ReadMs = measured && own.readT20.valid && !own.givesNoFigures() ? own.readT20.timeMs : 0.0f;
        band.t20MarginDb = own.marginDb[(size_t) Figure::t20];
        band.t20Spread = own.readT20.valid ? t20Spread.spread : 0.0f;
        band.t20SpreadDegrees = t20Spread.degrees;
        band.decayUnsteady = own.t20.valid && !bandFitsSteadily (band);
        if (band.decayUnsteady)
            own.t20 = own.t30 = {};
        band.t20Ms = own.t20.valid ? own.t20.timeMs : 0.0f;
        band.t30Ms = own.t30.valid ? own.t30.timeMs : 0.0f;
        band.t20Valid = own.t20.valid;
        band.t30Valid = own.t30.valid;
        band.decayOutlastsWindow = !own.t20.valid && own.decayOutlastsWindow;
        band.decayInNoise = !own.t20.valid && !own.decayOutlastsWindow && !band.decayUnsteady;
        band.decayRangeDb = own.lateRangeDb;
    }
} // namespace

std::vector<OctaveBandDecay> octaveBands (const std::vector<float>& ir, const Broadband& b, double sampleRate,
                                          const std::vector<float>& heardBefore, float slackDb)
{
    if (!b.accepted || b.usableLength < 32)
        return {};
    // Each band filtered once, over the whole tail: its first part up to the noise cut gives the level the
    // bands are heard by, the whole its own decay. A band's range is counted over the part of the window its
    // own decay is read in, up to where the fits stop: a band whose decay lasts longer than the whole
    // response's still stands far above its noise where the whole response meets its own, and counted only
    // that far it would seem to hold no decay at all.
    const auto centres = octaveBandCentres (sampleRate);
    std::vector<std::vector<float>> filtered (centres.size());
    std::vector<OctaveBandDecay> bands;
    const int rangeLength = std::max (b.usableLength, b.windowFitLimit);
    for (size_t i = 0; i < centres.size(); ++i)
    {
        octaveBandFiltered (ir.data(), b.tailStart + b.tailLength, sampleRate, centres[i], filtered[i]);
        bands.push_back (octaveBandDecay (filtered[i].data(), b.tailStart + b.usableLength, sampleRate,
                                          b.fitLimit, b.tailStart, centres[i]));
        bands.back().rangeDb = bandRangeDb (filtered[i].data() + b.tailStart, rangeLength, sampleRate);
    }
    float strongest = -1.0e9f;
    for (const auto& band : bands)
        strongest = std::max (strongest, band.levelDb);
    // A decay lost in the noise is lost in its bands too: what they would read is the noise's draw. The bands
    // read the decay as deep as the whole response's T20 does.
    const bool decayLost = b.givesNoFigures() || !hasRangeFor (b, Figure::t20);
    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];
        const bool wasHeard =
            std::find (heardBefore.begin(), heardBefore.end(), band.centreHz) != heardBefore.end();
        const float slack = wasHeard ? slackDb : 0.0f;
        if (band.levelDb < strongest - quietestHeardBandDb - slack ||
            band.rangeDb < shortestBandRangeDb - slack)
            band.heard = false;
        if (band.heard && !decayLost)
            readBandDecay (band, filtered[i], b, sampleRate);
        if (!band.heard || decayLost)
        {
            band.t20Valid = band.t30Valid = false;
            band.t20Ms = band.t30Ms = band.t20ReadMs = 0.0f;
        }
        if (band.heard && decayLost)
        {
            band.decayInNoise = true;
            band.decayRangeDb = b.lateRangeDb;
        }
    }
    return bands;
}

juce::String settingThatHolds (float needsMs, int fftSizeId, int irLengthId, double sampleRate)
{
    static const char* const lengthNames[] = {"200ms", "500ms", "1000ms", "1500ms", "2000ms", "2700ms"};
    const int order = juce::jlimit (12, 17, fftSizeId + 11);
    for (int id = juce::jlimit (1, 6, irLengthId); id <= 6; ++id)
        if (irPostMsFor (order, id, sampleRate) >= needsMs)
            return id == irLengthId ? juce::String() : "IR length " + juce::String (lengthNames[id - 1]);
    for (int id = juce::jlimit (1, 6, fftSizeId) + 1; id <= 6; ++id)
        if (irPostMsFor (id + 11, 6, sampleRate) >= needsMs)
            return "Power:" + juce::String (11 + id) + " with IR length 2700ms";
    return "no setting of this screen";
}

float irPostMsFor (int fftOrder, int irLengthId, double sampleRate)
{
    static constexpr double lengths[] = {200.0, 500.0, 1000.0, 1500.0, 2000.0, 2700.0};
    const double chosen = lengths[juce::jlimit (1, 6, irLengthId) - 1];
    const double maxMs =
        std::max (20.0, std::pow (2.0, fftOrder) * 1000.0 / std::max (sampleRate, 1.0) * 0.85 - 20.0);
    return (float) juce::jlimit (std::min (maxMs, 50.0), maxMs, chosen);
}

int defaultFftSizeId (double sampleRate)
{
    constexpr double shortestFrameSeconds = 1.3;
    int order = 16;
    while (order < 17 && std::pow (2.0, order) < shortestFrameSeconds * sampleRate)
        ++order;
    return order - 11;
}

TransferFunctionAnalyser::Settings settingsFor (int fftSizeId, int irLengthId, double sampleRate)
{
    TransferFunctionAnalyser::Settings s;
    s.fftOrder = juce::jlimit (12, 17, fftSizeId + 11);
    s.averaging = 0.92f;
    s.minFrames = 20;
    s.irPreMs = 20.0f;
    s.irPostMs = irPostMsFor (s.fftOrder, irLengthId, sampleRate);
    s.windowType = 3;
    s.periodicReference = true;
    return s;
}

std::vector<float> makeNoisePeriod (PinkNoiseGenerator& noise, int fftOrder, double sampleRate)
{
    const int order =
        juce::jlimit (TransferFunctionAnalyser::minFftOrder, TransferFunctionAnalyser::maxFftOrder, fftOrder);
    const int n = 1 << order;
    FftBuffer buffer (RealFft::bufferSize (order), 0.0f);
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        buffer[(size_t) i] = noise.next();
        energy += (double) buffer[(size_t) i] * buffer[(size_t) i];
    }
    RealFft (order, buffer.data(), RealFft::Direction::forward).perform();

    constexpr double lowestPinkHz = 20.0;
    const double binHz = std::max (sampleRate, 1.0) / n;
    for (int k = 0; k <= n / 2; ++k)
    {
        auto& re = buffer[(size_t) (2 * k)];
        auto& im = buffer[(size_t) (2 * k + 1)];
        const double magnitude = std::hypot ((double) re, (double) im);
        const double pink = k == 0 || k == n / 2 ? 0.0 : 1.0 / std::sqrt (std::max (k * binHz, lowestPinkHz));
        const double scale = magnitude > 0.0 ? pink / magnitude : 0.0;
        re = (float) (re * scale);
        im = magnitude > 0.0 ? (float) (im * scale) : (float) pink;
    }
    RealFft (order, buffer.data(), RealFft::Direction::inverse).perform();

    double periodEnergy = 0.0;
    for (int i = 0; i < n; ++i)
        periodEnergy += (double) buffer[(size_t) i] * buffer[(size_t) i];
    const auto gain = (float) (periodEnergy > 0.0 ? std::sqrt (energy / periodEnergy) : 0.0);
    std::vector<float> period ((size_t) n);
    for (int i = 0; i < n; ++i)
        period[(size_t) i] = buffer[(size_t) i] * gain;
    return period;
}

bool givesAnyFigure (const Broadband& b)
{
    return b.accepted && (b.edt.valid || b.t20.valid || b.t30.valid || b.ratiosGiven.any());
}

bool showsSti (const Broadband& b, const StiResult& sti)
{
    return b.accepted && b.ratiosGiven.any() && sti.rating != StiResult().rating;
}

bool fillBroadband (AcousticsResult& r, const Broadband& b, const StiResult& sti)
{
    if (!givesAnyFigure (b))
        return false;
    r.present = true;
    const auto& ratios = b.ratiosGiven;
    r.given = {b.edt.valid, b.t20.valid, b.t30.valid, ratios.c50,
               ratios.c80,  ratios.d50,  ratios.ts,   showsSti (b, sti)};
    const auto figure = [] (bool given, float value) { return given ? value : 0.0f; };
    r.edtMs = figure (r.given.edt, b.edt.timeMs);
    r.t20Ms = figure (r.given.t20, b.t20.timeMs);
    r.t30Ms = figure (r.given.t30, b.t30.timeMs);
    r.c50Db = figure (r.given.c50, b.clarity.c50Db);
    r.c80Db = figure (r.given.c80, b.clarity.c80Db);
    r.d50Pct = figure (r.given.d50, b.clarity.d50Pct);
    r.tsMs = figure (r.given.ts, b.clarity.tsMs);
    r.sti = figure (r.given.sti, sti.sti);
    return true;
}

void fillBands (AcousticsResult& r, const std::vector<OctaveBandDecay>& bands)
{
    r.bandCentres.clear();
    r.bandT20Ms.clear();
    for (const auto& band : bands)
    {
        r.bandCentres.push_back (band.centreHz);
        r.bandT20Ms.push_back (band.t20Valid ? band.t20Ms : 0.0f);
    }
}
} // namespace AcousticsAnalysis
