/*
 * Turns the captures and stored sweeps of the selected channels into one evaluation: a spectrum,
 * its band, an expected curve, a score, a chart curve and signal-to-noise figures.
 * evaluateSelection picks the source first, because the band, the expected curve and the score all
 * need its spectrum and sample rate. A live capture goes before stored sweeps, and without a
 * usable source the result comes back early. The captures are shared state: evaluating a live one
 * can freeze its band for later calls. evaluateUnits runs the same path once per entry and gathers
 * the scores that count.
 */
#include "engine/ChannelTargetEvaluation.h"

#include "engine/BandLevels.h"

#include <cmath>

namespace ChannelTarget
{
namespace
{
    // Spacing of a grid that runs from 0 Hz to half the sample rate with both ends included, so
    // 1025 bins at 48000 Hz lie 24000 / 1024 = 23.4375 Hz apart. An empty or one-bin spectrum
    // divides by 1, which avoids both the unsigned wrap of bins - 1 and a division by zero.
    double binWidth (double sampleRate, size_t bins)
    {
        return sampleRate * 0.5 / (double) std::max<size_t> (bins > 0 ? bins - 1 : 1, 1);
    }

    /** Mean over n + 1 log-spaced points of the scored band of the 1/3-octave level difference a - b (b may
       be null: the mean level of a). */
    float meanBandLevel (const std::vector<float>& a, const std::vector<float>* b, double sampleRate,
                         float lowHz, float highHz, int n)
    {
        // The bin width comes from a alone, so b must have the same size and sample rate.
        const double binHz = binWidth (sampleRate, a.size());
        double sum = 0.0;
        for (int i = 0; i <= n; ++i)
        {
            const auto f = (float) (lowHz * std::pow ((double) highHz / lowHz, (double) i / n));
            sum += bandLevelDb (a, binHz, f, 1.0f / 3.0f);
            if (b != nullptr)
                sum -= bandLevelDb (*b, binHz, f, 1.0f / 3.0f);
        }
        return (float) (sum / (n + 1));
    }

    // The last non-empty entry for the id wins. The pointer refers into the vector, so it holds
    // only while that vector is left unchanged; it is null when nothing matches.
    const Measured* lastMeasurement (const std::vector<Measured>& measurements, const juce::String& id)
    {
        const Measured* found = nullptr;
        for (auto& m : measurements)
            if (m.id == id && !m.magDb.empty())
                found = &m;
        return found;
    }

    // With one channel selected the given band shapes the curve. With several that band is
    // ignored: each channel's own band is looked up again and the responses are summed in power,
    // since one widened band would lose the crossovers between them.
    void expectedCurve (const EvaluationInput& in, const Band& band, Shape shape, double sampleRate,
                        std::vector<float>& hz, std::vector<float>& db)
    {
        static const std::vector<float> none;
        const auto& targetHz = in.targetHz != nullptr ? *in.targetHz : none;
        const auto& targetDb = in.targetDb != nullptr ? *in.targetDb : none;
        if (in.selected->size() <= 1)
        {
            channelTargetCurve (targetHz, targetDb, band, shape, sampleRate, hz, db);
            return;
        }
        std::vector<Band> bands;
        for (auto& id : *in.selected)
            bands.push_back (bandForChannel (in, id, nullptr, sampleRate).first);
        combinedChannelTargetCurve (targetHz, targetDb, bands, shape, sampleRate, hz, db);
    }
    /** Moves the chart's measured curve onto the expected one by its mean offset over the scored part, so
        that it shows without its level offset. */
    void alignChartOnExpected (Evaluation& out, const std::vector<float>& spectrum,
                               const std::vector<float>& chartHz, const std::vector<float>& chartExpected)
    {
        const float lowHz = out.score.lowHz, highHz = out.score.highHz;
        const double binHz = binWidth (out.sampleRate, spectrum.size());
        double offset = 0.0;
        for (int i = 0; i <= 24; ++i)
        {
            const auto f = (float) (lowHz * std::pow ((double) highHz / lowHz, i / 24.0));
            offset +=
                interpolateLinear (chartHz, chartExpected, f) - bandLevelDb (spectrum, binHz, f, 1.0f / 3.0f);
        }
        offset /= 25.0;
        for (auto& v : out.chartDb)
            v += (float) offset;
    }
} // namespace

// Exponential average of the values as they stand, with a weight of one tenth for the new frame: a
// step from -60 to -50 gives -59, then -58.1. A change of size, including the first call on an
// empty average, starts afresh from the new spectrum with a frame count of 1.
void LiveCapture::average (std::vector<float>& averaged, int& frames, const std::vector<float>& spectrum)
{
    if (averaged.size() != spectrum.size())
    {
        averaged = spectrum;
        frames = 1;
        return;
    }
    for (size_t i = 0; i < averaged.size(); ++i)
        averaged[i] = 0.9f * averaged[i] + 0.100000024f * spectrum[i];
    ++frames;
}

// Pink noise falls 3 dB per octave in equal-width bins, so the inverse slope is added around 1
// kHz: about +3 dB at 2 kHz, -3 dB at 500 Hz. Bin 0 is skipped because its logarithm is infinite.
// It works in place, so apply it once to a given spectrum.
void pinkSpectrumToResponse (std::vector<float>& spectrumDb, double sampleRate)
{
    const double binHz = binWidth (sampleRate, spectrumDb.size());
    for (size_t i = 1; i < spectrumDb.size(); ++i)
        spectrumDb[i] += (float) (10.0 * std::log10 ((double) i * binHz / 1000.0));
}

// The set is sorted, so a selection gives the same key whatever order its channels were picked in.
// Captures are looked up by this key, so whatever stores them must build it the same way.
juce::String selectionKey (const std::set<juce::String>& selected)
{
    juce::StringArray ids;
    for (auto& id : selected)
        ids.add (id);
    return ids.joinIntoString ("+");
}

std::pair<Band, int> bandForChannel (const EvaluationInput& in, const juce::String& id,
                                     const std::vector<float>* spectrum, double sampleRate)
{
    Band crossover;
    const bool hasCrossover = in.bandProvider && in.bandProvider (id, crossover);
    auto played = bandUnitPlays (id, hasCrossover ? &crossover : nullptr, spectrum, sampleRate);
    if (played.second != defaultBand || in.measurements == nullptr)
        return played;
    // Only the usual band of the id was found, so the stored measurements of this channel are
    // tried in turn until one yields a band. Each is read with its own sample rate, not the
    // caller's.
    for (auto& m : *in.measurements)
        if (m.id == id && !m.magDb.empty())
            if (auto measured = bandUnitPlays (id, nullptr, &m.magDb.values(), m.sampleRate);
                measured.second == measuredBand)
                return measured;
    return played;
}

// The selected and captures pointers must be set, and measurements too unless a live capture is
// found. The input is const, yet the capture it points to may be written when its band is frozen.
Evaluation evaluateSelection (const EvaluationInput& in)
{
    Evaluation out;
    const auto& selected = *in.selected;
    if (selected.empty())
        return out;

    const auto key = selectionKey (selected);
    LiveCapture* capture = nullptr;
    if (auto it = in.captures->find (key); it != in.captures->end())
        capture = &it->second;

    // The spectrum to score.
    std::vector<float> spectrum;
    // Zero means no figure is known, and the sweep's noise gate further down is then skipped.
    float sweepSnr = 0.0f;
    if (capture != nullptr && capture->isLive())
    {
        // A copy is corrected here; the capture keeps its raw signal, which the level and noise
        // comparison below reads.
        spectrum = capture->signalDb;
        out.sampleRate = capture->sampleRate;
        pinkSpectrumToResponse (spectrum, out.sampleRate);
        out.source = DataSource::live;
    }
    else if (selected.size() == 1)
    {
        if (auto* m = lastMeasurement (*in.measurements, *selected.begin()))
        {
            spectrum = m->magDb;
            out.sampleRate = m->sampleRate;
            sweepSnr = m->snrDb;
            out.source = DataSource::sweep;
        }
    }
    else
    {
        // Several channels playing together: their sweeps added in power at their absolute levels. Curves
        // referred to their own 1 kHz level cannot be added, so each counted sweep must carry its level.
        std::vector<double> acc;
        size_t counted = 0;
        bool levelsKnown = true;
        for (auto& id : selected)
            for (auto& m : *in.measurements)
            {
                if (m.id != id || m.magDb.empty())
                    continue;
                if (acc.empty())
                {
                    acc.assign (m.magDb.size(), 0.0);
                    out.sampleRate = m.sampleRate;
                }
                // Bins are added index by index, so a spectrum of another size than the first
                // cannot join the sum.
                if (m.magDb.size() != acc.size())
                    continue;
                const double level = m.levelKnown ? m.levelDb : 0.0;
                levelsKnown = levelsKnown && m.levelKnown;
                // Levels are added as power: two channels at 80 dB in a bin give about 83 dB, not
                // 160.
                for (size_t i = 0; i < acc.size(); ++i)
                    acc[i] += std::pow (10.0, ((double) m.magDb[i] + level) / 10.0);
                // The sum is judged by its noisiest sweep, so the lowest figure is kept.
                if (counted == 0 || m.snrDb < sweepSnr)
                    sweepSnr = m.snrDb;
                ++counted;
            }
        if (counted == selected.size() && !acc.empty() && levelsKnown)
        {
            spectrum.resize (acc.size());
            // The tiny term keeps the logarithm finite, with a floor of -300 dB for a bin without
            // power.
            for (size_t i = 0; i < acc.size(); ++i)
                spectrum[i] = (float) (10.0 * std::log10 (acc[i] + 1e-30));
            out.source = DataSource::sweepSum;
        }
        else
        {
            // The loop may have taken a rate from a sweep that is now not used, so a fixed one is
            // put back. The source stays none, which ends the evaluation below.
            out.sampleRate = 48000.0;
        }
    }
    if (out.source == DataSource::none)
        return out;

    // Band: the first channel's, widened by the others; a band read from a live spectrum is fixed once.
    bool first = true;
    for (auto& id : selected)
    {
        // A summed spectrum cannot show where one channel's band ends, so it is offered for band
        // reading only when a single channel is selected.
        const auto [band, source] =
            bandForChannel (in, id, selected.size() == 1 ? &spectrum : nullptr, out.sampleRate);
        if (first)
        {
            out.band = band;
            out.bandSource = source;
            first = false;
            continue;
        }
        // The sources are ordered crossover, measured, default, so the maximum keeps the least
        // direct one: a crossover band joined with a default band counts as default.
        out.bandSource = std::max (out.bandSource, source);
        // An edge of 0 is open, and one open channel opens the joint band. With LP edges of 2500
        // and 0 the result must be 0, where a plain maximum would give 2500. Slopes and types stay
        // those of the first channel.
        out.band.hpfHz =
            out.band.hpfHz > 0.0f && band.hpfHz > 0.0f ? std::min (out.band.hpfHz, band.hpfHz) : 0.0f;
        out.band.lpfHz =
            out.band.lpfHz > 0.0f && band.lpfHz > 0.0f ? std::max (out.band.lpfHz, band.lpfHz) : 0.0f;
    }
    // A live spectrum has no sweep's fall at its ends. A band read from it, and the part of that band scored,
    // are fixed on first use, so that neither wanders while the average settles.
    const auto by = out.source == DataSource::live ? MeasuredBy::livePinkNoise : MeasuredBy::sweep;
    // A live source implies that capture is not null. Only measured bands are frozen; crossover
    // and default bands are worked out anew on each call, so a changed crossover takes effect at
    // once.
    if (out.bandSource == measuredBand && out.source == DataSource::live && capture->bandFrozen)
    {
        out.band = capture->frozenBand;
        out.scoredBand = capture->frozenScoredBand;
    }
    else
    {
        out.scoredBand = bandToScore (out.band, out.bandSource, spectrum, out.sampleRate, by);
        if (out.bandSource == measuredBand && out.source == DataSource::live)
        {
            capture->frozenBand = out.band;
            capture->frozenScoredBand = out.scoredBand;
            capture->bandFrozen = true;
        }
    }

    // The curve is built from the full band, while the score compares only inside scoredBand.
    // Building it from the narrowed band would put the filter slopes in the wrong place.
    expectedCurve (in, out.band, in.shape, out.sampleRate, out.expectedHz, out.expectedDb);
    out.score =
        scoreChannelResponse (spectrum, out.sampleRate, out.expectedHz, out.expectedDb, out.scoredBand, by);
    std::vector<float> chartHz, chartExpected;
    // The chart gets its own expected curve, with the tilt but without the level offset.
    expectedCurve (in, out.band, {in.shape.tiltDbPerOct, 0.0f}, out.sampleRate, chartHz, chartExpected);

    out.spectrumDb = spectrum;
    out.chartDb = spectrum;
    const float lowHz = out.score.lowHz, highHz = out.score.highHz;
    // A band too narrow to score still puts the measured curve on the expected one over what there is of it.
    if (!out.score.valid)
    {
        // Without a real span there are no frequencies to average over, and the chart stays at its
        // measured level.
        if (highHz > lowHz)
            alignChartOnExpected (out, spectrum, chartHz, chartExpected);
        return out;
    }

    if (out.source == DataSource::live)
    {
        // Both spectra are read on one bin grid, so their sizes must match. Without noise frames
        // the level and noise figures stay as they were initialised.
        if (capture->noiseFrames > 0 && capture->noiseDb.size() == capture->signalDb.size())
        {
            const auto& signal = capture->signalDb;
            out.levelDbfs = meanBandLevel (signal, nullptr, out.sampleRate, lowHz, highHz, 24);
            out.snrDb = meanBandLevel (signal, &capture->noiseDb, out.sampleRate, lowHz, highHz, 24);
            out.lowSnr = out.snrDb < snrGateDb;
        }
    }
    else if (sweepSnr > 0.0f)
    {
        out.snrDb = sweepSnr;
        out.lowSnr = sweepSnr < snrGateDb;
    }
    // The score itself stays valid, so callers that count scores must check lowSnr as well, as
    // evaluateUnits does.
    if (out.lowSnr)
        out.score.corrections.clear();

    alignChartOnExpected (out, spectrum, chartHz, chartExpected);
    return out;
}

// Fills only the three unit totals of out. The sum is not averaged: scores of 80 and 90 leave 170
// with a count of 2, and the count can be 0, so check it before dividing.
void evaluateUnits (const EvaluationInput& in, Evaluation& out)
{
    out.unitScoreSum = 0.0f;
    out.unitCount = 0;
    out.liveUnitCount = 0;
    for (auto& entry : *in.entries)
    {
        // The input copy points to this set, so it has to outlive the call below.
        const std::set<juce::String> alone{entry.id};
        auto unitInput = in;
        unitInput.selected = &alone;
        // Units are scored without the tilt and offset of the chosen shape.
        unitInput.shape = {};
        const auto unit = evaluateSelection (unitInput);
        if (!unit.score.valid || unit.lowSnr)
            continue;
        out.unitScoreSum += unit.score.score;
        ++out.unitCount;
        if (unit.source == DataSource::live)
            ++out.liveUnitCount;
    }
}

// Gives 80 as "80", 2500 as "2.50k" and 12500 as "12.5k"; the caller adds the unit.
juce::String formatHz (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz));
    return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + "k";
}

// An edge of 0 is written as having no filter instead of as 0 Hz. The Korean literals go through
// CharPointer_UTF8 because a plain char pointer is taken as ASCII by juce::String.
juce::String bandText (const Band& band)
{
    return (band.hpfHz > 0.0f ? "HP " + formatHz (band.hpfHz) + "Hz"
                              : juce::String (juce::CharPointer_UTF8 ("HP 없음"))) +
           " · " +
           (band.lpfHz > 0.0f ? "LP " + formatHz (band.lpfHz) + "Hz"
                              : juce::String (juce::CharPointer_UTF8 ("LP 없음")));
}
} // namespace ChannelTarget
