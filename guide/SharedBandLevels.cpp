/*
 * Rates how loud speaker units play against one another inside a frequency range. compare() sets
 * aside units without a readable curve, takes the one whose band covers most of the range as
 * reference and measures the others against it over the part both play. sharedPart() finds that
 * part, comparedPart() trims it and passBandLevel() averages the curve there.
 */
#include "guide/SharedBandLevels.h"

#include <cmath>

namespace
{
const float thirdOctave = std::exp2 (1.0f / 3.0f);
} // namespace

float SharedBandLevels::Part::octaves() const
{
    // A default part (0, 0) or one whose edges have crossed counts as zero octaves; 500 to 4000 Hz
    // gives 3.
    return lowHz > 0.0f && highHz > lowHz ? std::log2 (highHz / lowHz) : 0.0f;
}

SharedBandLevels::Part SharedBandLevels::sharedPart (float lowHz, float highHz,
                                                     const std::vector<const ChannelTarget::Band*>& bands)
{
    Part part{lowHz, highHz};
    for (const auto* band : bands)
    {
        float low = 0.0f, high = 0.0f;
        if (!partInsideBand (*band, part.lowHz, part.highHz, low, high))
            return {};
        part = {low, high};
    }
    return part;
}

SharedBandLevels::Part SharedBandLevels::comparedPart (float lowHz, float highHz,
                                                       const std::vector<const ChannelTarget::Band*>& bands)
{
    auto part = sharedPart (lowHz, highHz, bands);
    // An edge equal to the range's own is left alone. In 200 ... 4000 Hz, a part from 2000 Hz then
    // starts at about 2520 Hz and still ends at 4000. If trimming makes the edges cross,
    // passBandLevel() rejects the part.
    if (part.lowHz > lowHz)
        part.lowHz *= thirdOctave;
    if (part.highHz < highHz)
        part.highHz /= thirdOctave;
    return part;
}

bool SharedBandLevels::passBandLevel (const Unit& unit, const Part& part, double& levelDb)
{
    const auto& c = *unit.channel;
    const auto n = (int) c.magDb.size();
    if (n < 8 || !(c.sampleRate > 0.0) || !std::isfinite (c.sampleRate))
        return false;
    const double bin = c.sampleRate * 0.5 / juce::jmax (n - 1, 1);
    // Bin 0 (DC) is kept out. An empty part puts both ends on bin 1 and so returns false below.
    const int lo = juce::jlimit (1, n - 1, (int) (part.lowHz / bin));
    const int hi = juce::jlimit (1, n - 1, (int) (part.highHz / bin));
    if (hi <= lo)
        return false;
    const auto& b = unit.band;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i)
    {
        const double hz = i * bin;
        // In dB: a bin measured at -15 where the filters take 12 away counts as -3.
        const double filters = crossoverMagnitude (hz, c.sampleRate, b.hpfHz, b.hpfSlope, b.hpfType, true) +
                               crossoverMagnitude (hz, c.sampleRate, b.lpfHz, b.lpfSlope, b.lpfType, false);
        sum += std::pow (10.0, 0.1 * (c.magDb[(size_t) i] - filters));
    }
    levelDb = 10.0 * std::log10 (sum / (hi - lo + 1) + 1e-30);
    // The curve is referred to its own 1 kHz bin; the absolute level puts channels back in relation.
    if (c.levelKnown)
        levelDb += c.levelDb;
    return true;
}

SharedBandLevels::Result SharedBandLevels::compare (const std::vector<Unit>& units, float lowHz, float highHz)
{
    Result result;
    // Units whose curve gives no level at all take no part.
    std::vector<const Unit*> usable;
    for (const auto& u : units)
        if (double level = 0.0; passBandLevel (u, {lowHz, highHz}, level))
            usable.push_back (&u);

    // Just under a third of an octave, which leaves room for rounding. On a tie the earlier unit
    // stays the reference.
    float widest = 1.0f / 3.0f - 1.0e-4f;
    for (const auto* u : usable)
        if (const auto octaves = sharedPart (lowHz, highHz, {&u->band}).octaves(); octaves > widest)
        {
            widest = octaves;
            result.reference = u;
        }

    double referenceLevel = 0.0;
    if (result.reference == nullptr ||
        !passBandLevel (*result.reference, comparedPart (lowHz, highHz, {&result.reference->band}),
                        referenceLevel))
    {
        result.reference = nullptr;
        for (const auto* u : usable)
            result.leftOut.emplace_back (u, LeftOut::outsideRange);
        return result;
    }

    for (const auto* u : usable)
    {
        if (u == result.reference)
        {
            result.levels.emplace_back (u, (float) referenceLevel);
            continue;
        }
        const std::vector<const ChannelTarget::Band*> both{&u->band, &result.reference->band};
        double level = 0.0, reference = 0.0;
        // The octave is counted before trimming, so at least a third of one remains to average.
        // With the reference at 80 dB on its own part, and 77 against 79 on the shared one, the
        // unit gets 78 dB.
        if (sharedPart (lowHz, highHz, {&u->band}).octaves() < 1.0f / 3.0f)
            result.leftOut.emplace_back (u, LeftOut::outsideRange);
        else if (const auto part = comparedPart (lowHz, highHz, both);
                 sharedPart (lowHz, highHz, both).octaves() < 1.0f || !passBandLevel (*u, part, level) ||
                 !passBandLevel (*result.reference, part, reference))
            result.leftOut.emplace_back (u, LeftOut::sharesTooLittle);
        else
            result.levels.emplace_back (u, (float) (referenceLevel + level - reference));
    }
    return result;
}
