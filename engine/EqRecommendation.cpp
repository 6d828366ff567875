#include "engine/EqRecommendation.h"

#include "engine/ChannelTarget.h"
#include "engine/LogSweep.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float thirdOctave = 1.0f / 3.0f;

struct Candidate
{
    float freqHz, deviationDb;
};

/** The bin in the middle (on a logarithmic frequency axis) of the hump of deviation whose top is the local
    maximum at `peak`: the run of bins of the same sign and at least half its size. A smoothed curve holds a
    narrow resonance as a hump whose top leans towards the low side (a band of constant relative width
    averages a peak over fewer bins below it than above), while the hump's ends still lie evenly around the
    resonance. A maximum keeps its own bin when its run reaches the ends of the range or rises above it (it
    is then a shoulder of a larger hump). */
int centreBinOfHump (const std::vector<float>& D, int peak, int firstBin, int lastBin)
{
    const float top = D[(size_t) peak];
    auto inHump = [top] (float d) { return top > 0.0f ? d >= 0.5f * top : d <= 0.5f * top; };
    auto above = [top] (float d) { return std::abs (d) > std::abs (top); };
    int low = peak, high = peak;
    while (low > firstBin && inHump (D[(size_t) low - 1]))
        if (above (D[(size_t) --low]))
            return peak;
    while (high < lastBin && inHump (D[(size_t) high + 1]))
        if (above (D[(size_t) ++high]))
            return peak;
    if (low == firstBin || high == lastBin)
        return peak;
    return (int) std::lround (std::sqrt ((double) low * (double) high));
}

float medianOf (std::vector<float> v)
{
    if (v.empty())
        return 0.0f;
    auto mid = v.begin() + (std::ptrdiff_t) (v.size() / 2);
    std::nth_element (v.begin(), mid, v.end());
    return *mid;
}
} // namespace

EqRecommendation::Band EqRecommendation::bandFor (float freqHz, float deviationDb, float maxDb)
{
    Band b;
    b.freqHz = freqHz;
    b.gainDb = juce::jlimit (-maxDb, maxDb, deviationDb);
    const auto size = std::abs (b.gainDb);
    b.q = size > 6.0f ? 2.0f : size > 3.0f ? 1.5f : 1.0f;
    b.note = size > 6.0f ? "Major correction" : size > 3.0f ? "Moderate" : "Minor";
    return b;
}

EqRecommendation::Alignment EqRecommendation::align (const std::vector<float>& measured, double binHz,
                                                     const std::vector<float>& target,
                                                     const ChannelTarget::Band* crossover,
                                                     const juce::String& channelId)
{
    Alignment a;
    const auto n = (int) measured.size();
    if (n < 5 || (int) target.size() != n || !(binHz > 0.0))
        return a;

    // The pass band: between the edges of the band the unit plays, a third of an octave inside each, within
    // the part of the sweep's band that a measurement can be trusted in. A unit that plays nothing of that
    // range gets no band.
    const double sampleRate = 2.0 * binHz * (n - 1);
    const auto [band, source] = bandUnitPlays (channelId, crossover, &measured, sampleRate);
    const auto edges = bandToScore (band, source, measured, sampleRate);
    constexpr float lowest = SweepBand::lowestTrustedHz, highest = SweepBand::highestTrustedHz;
    a.passLowHz = std::max (lowest, edges.hpfHz > 0.0f ? edges.hpfHz * std::exp2 (thirdOctave) : lowest);
    a.passHighHz = std::min (highest, edges.lpfHz > 0.0f ? edges.lpfHz / std::exp2 (thirdOctave) : highest);
    if (!a.hasPassBand())
        return a;

    // The median deviation on a 1/12-octave grid over the pass band.
    std::vector<float> deviations;
    for (float f = a.passLowHz; f <= a.passHighHz; f *= std::exp2 (1.0f / 12.0f))
    {
        const int k = juce::jlimit (0, n - 1, (int) std::lround (f / binHz));
        deviations.push_back (target[(size_t) k] - measured[(size_t) k]);
    }
    a.shiftDb = medianOf (deviations);
    return a;
}

EqRecommendation EqRecommendation::calculate (const std::vector<float>& measured, double binHz,
                                              const std::vector<float>& target, int maxBands, float minDb,
                                              float maxDb, const ChannelTarget::Band* crossover,
                                              const juce::String& channelId)
{
    EqRecommendation r;
    const auto n = (int) measured.size();
    r.predictedDb = measured;
    const auto alignment = align (measured, binHz, target, crossover, channelId);
    r.passLowHz = alignment.passLowHz;
    r.passHighHz = alignment.passHighHz;
    if (!alignment.hasPassBand())
        return r;

    // Shift the measurement onto the target.
    r.alignmentDb = alignment.shiftDb;
    std::vector<float> D ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        r.predictedDb[(size_t) i] = measured[(size_t) i] + r.alignmentDb;
        D[(size_t) i] = target[(size_t) i] - r.predictedDb[(size_t) i];
    }

    const int firstBin = std::max (2, (int) std::ceil (r.passLowHz / binHz));
    const int lastBin = std::min (n - 3, (int) std::floor (r.passHighHz / binHz));
    std::vector<Candidate> candidates;
    for (int i = firstBin; i <= lastBin; ++i)
    {
        const auto a = std::abs (D[(size_t) i]);
        if (a >= minDb && a >= std::abs (D[(size_t) i - 1]) && a >= std::abs (D[(size_t) i + 1]))
            candidates.push_back (
                {(float) (centreBinOfHump (D, i, firstBin, lastBin) * binHz), D[(size_t) i]});
    }

    // Largest first (ties: the lower frequency), each at least a third of an octave from those kept.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& x, const Candidate& y)
                      { return std::abs (x.deviationDb) > std::abs (y.deviationDb); });
    std::vector<Candidate> kept;
    for (const auto& c : candidates)
    {
        if ((int) kept.size() >= maxBands)
            break;
        const bool apart =
            std::all_of (kept.begin(), kept.end(),
                         [&c] (const Candidate& k)
                         { return std::abs (std::log2 (c.freqHz / k.freqHz)) >= thirdOctave - 1e-4f; });
        if (apart)
            kept.push_back (c);
    }
    std::sort (kept.begin(), kept.end(),
               [] (const Candidate& x, const Candidate& y) { return x.freqHz < y.freqHz; });

    for (const auto& c : kept)
    {
        r.bands.push_back (bandFor (c.freqHz, c.deviationDb, maxDb));
        const int k = juce::jlimit (1, n - 1, (int) (c.freqHz / binHz));
        r.predictedDb[(size_t) k] += r.bands.back().gainDb;
    }
    return r;
}

juce::String EqRecommendation::toCsv (const std::vector<Band>& bands)
{
    juce::String text = "Freq(Hz),Gain(dB),Q,Note\n";
    for (const auto& b : bands)
        text << juce::String ((int) b.freqHz) << "," << juce::String (b.gainDb, 2) << ","
             << juce::String (b.q, 2) << "," << b.note << "\n";
    return text;
}
