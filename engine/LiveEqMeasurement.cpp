/*
 * Turns the engine's spectra into display curves, a smoothed match score and Auto EQ gain steps.
 * Each tick() reads the origin and microphone spectra, delays the one and calibrates the other,
 * then draws and corrects from either the transfer results or those spectra, as transferOn says.
 * Transfer results are read only while a user count is held, so holdTransferAnalyser() has to come
 * first. The gains, the running score and the histories carry over from tick to tick.
 */
#include "engine/LiveEqMeasurement.h"

#include "engine/AudioEngine.h"
#include "engine/BandLevels.h"
#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"
#include "engine/TargetCurve.h"

#include <algorithm>
#include <cmath>

LiveEqMeasurement::LiveEqMeasurement (AudioEngine& e) : engine (e), target (inCarTargetDb) {}

LiveEqMeasurement::~LiveEqMeasurement()
{
    // The engine is held by reference, so it must still exist when this object is destroyed.
    releaseTransferAnalyser();
}

// The running score is kept, so after a change of target it moves over gradually, 15 % of the way
// per update.
void LiveEqMeasurement::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    targetFreqs = freqs;
    targetDb = dB;
    target = makeTargetFunction (targetFreqs, targetDb);
}

void LiveEqMeasurement::holdTransferAnalyser()
{
    if (holdingTransfer)
        return;
    engine.acquireTransferAnalyser();
    holdingTransfer = true;
    // Counting from the current publication keeps results from before the hold from passing as
    // new.
    transferSeen = engine.transferAnalyser->getPublicationCount();
}

void LiveEqMeasurement::releaseTransferAnalyser()
{
    if (!holdingTransfer)
        return;
    holdingTransfer = false;
    engine.releaseTransferAnalyser();
}

// Returns the newest stored spectrum that is at least delayMs old. With frames at 0, 50, 100 and
// 150 ms, a delay of 80 at time 150 picks the one from 50. When none is old enough, as just after
// the history was cleared or with a delay beyond historyMs, the newest is returned. The reference
// points into the history, so it holds only until that changes.
const std::vector<float>& LiveEqMeasurement::delayedOrigin (std::int64_t nowMs, int delayMs,
                                                            const std::vector<float>& newest)
{
    originHistory.push_back ({nowMs, newest});
    while (originHistory.size() > 1 && nowMs - originHistory.front().timeMs > historyMs)
        originHistory.pop_front();
    if (delayMs > 0)
        for (auto it = originHistory.rbegin(); it != originHistory.rend(); ++it)
            if (it->timeMs <= nowMs - delayMs)
                return it->spectrumDb;
    return originHistory.back().spectrumDb;
}

float LiveEqMeasurement::rawScore (const std::vector<float>& curveDb, double sampleRate) const
{
    return harmanScore (curveDb, sampleRate, target);
}

void LiveEqMeasurement::updateScore (const std::vector<float>& c, double sampleRate, Frame& frame)
{
    auto raw = rawScore (c, sampleRate);
    // The first score is taken as it is; later ones are smoothed, so a running 60 and a raw 80
    // give 63.
    matchScore = matchScoreValid ? 0.85f * matchScore + 0.15f * raw : raw;
    matchScoreValid = true;
    frame.hasScore = true;
    frame.score = matchScore;
}

void LiveEqMeasurement::showTransfer (const Settings& settings, const std::vector<float>* micDb, Frame& frame)
{
    if (!resultsFresh || !results.valid)
        return;
    // Alignment and smoothing work on a copy, because autoEqFromTransfer() reads
    // results.magnitudeDb later in the same tick.
    curve = results.magnitudeDb;
    if (micDb != nullptr)
        alignSpectrumLevel (curve, results.sampleRate, *micDb, engine.sampleRate);
    smoothFractionalOctave (curve, results.sampleRate, settings.smoothingOctaves);
    frame.curveGrid = resampleToLogGrid (curve, results.sampleRate);
    frame.hasCurve = true;
    frame.curveFromTransfer = true;

    frame.phaseDeg = results.phaseDeg;
    // The delay comes out before smoothing: 5 ms turns the phase a full circle every 200 Hz, and
    // averaging across such turns would blur it.
    removeDelayFromPhase (frame.phaseDeg, results.sampleRate, results.peakMs);
    smoothPhase (frame.phaseDeg, results.sampleRate, settings.smoothingOctaves, &results.coherence);
    frame.coherence = results.coherence;
    frame.phaseSampleRate = results.sampleRate;
    frame.hasPhase = true;

    updateScore (curve, results.sampleRate, frame);
}

void LiveEqMeasurement::showMic (const Settings& settings, const std::vector<float>& micDb, Frame& frame)
{
    // Smoothed as a copy, since Auto EQ still needs the unsmoothed spectrum in this tick.
    curve = micDb;
    smoothFractionalOctave (curve, engine.sampleRate, settings.smoothingOctaves);
    frame.curveGrid = resampleToLogGrid (curve, engine.sampleRate);
    frame.hasCurve = true;
    updateScore (curve, engine.sampleRate, frame);
}

void LiveEqMeasurement::autoEqFromTransfer (Frame& frame)
{
    const auto n = (int) results.magnitudeDb.size();
    if (n < 1)
        return;
    // The n bins span 0 Hz to half the rate inclusive, hence n - 1 steps: 4097 bins at 48000 Hz
    // are 5.86 Hz apart. The max avoids dividing by zero for a single bin.
    const auto binHz = results.sampleRate * 0.5 / std::max (n - 1, 1);
    auto dev = bandDeviations (results.magnitudeDb, binHz, target);
    auto coh = bandCoherence (results.coherence, binHz);
    frame.autoEqRan = true;
    // Coherences that do not match the magnitudes bin for bin are left out, and every band then
    // gets full weight.
    frame.gainsChanged =
        autoEqStep (gains, dev, results.coherence.size() == (size_t) n ? &coh : nullptr, results.sampleRate);

    // The analyser averages over many frames: results that still hold frames from before the change would
    // make the next step correct what is already corrected, and the EQ would swing. Start the average over.
    if (frame.gainsChanged)
        engine.transferAnalyser->reset();
}

// Collects averageFrames pairs of spectra, makes one step from their averages and starts again, so
// no spectrum counts towards two steps.
void LiveEqMeasurement::autoEqFromSpectra (const std::vector<float>& micDb,
                                           const std::vector<float>& originDb, Frame& frame)
{
    micAverageHistory.push_back (micDb);
    originAverageHistory.push_back (originDb);
    while ((int) micAverageHistory.size() > averageFrames)
        micAverageHistory.pop_front();
    while ((int) originAverageHistory.size() > averageFrames)
        originAverageHistory.pop_front();
    // Both histories grow and shrink together, so checking one is enough.
    if ((int) micAverageHistory.size() < averageFrames)
        return;

    const auto n = micDb.size();
    // Averages the dB values themselves, not powers, over the bins of the newest microphone
    // spectrum.
    auto average = [n] (const std::deque<std::vector<float>>& history)
    {
        std::vector<double> sum (n, 0.0);
        for (const auto& s : history)
            for (size_t k = 0; k < std::min (n, s.size()); ++k)
                sum[k] += s[k];
        std::vector<float> avg (n);
        for (size_t k = 0; k < n; ++k)
            avg[k] = (float) (sum[k] / averageFrames);
        return avg;
    };
    auto avgMic = average (micAverageHistory);
    auto avgOrigin = average (originAverageHistory);
    // Emptied before the level check below, so a quiet stretch is dropped too and does not linger
    // in the next average.
    micAverageHistory.clear();
    originAverageHistory.clear();

    frame.autoEqRan = true;
    // With no origin bin above -80 dB there is too little signal to compare with, and the gains
    // stay. The empty test comes first because max_element would return an end iterator that must
    // not be read.
    if (avgOrigin.empty() || *std::max_element (avgOrigin.begin(), avgOrigin.end()) <= -80.0f)
        return;
    // The difference in dB leaves the response between origin and microphone, without the
    // programme's own spectrum: -36 at the microphone and -30 at the origin give -6.
    for (size_t k = 0; k < n; ++k)
        avgMic[k] -= avgOrigin[k];
    const auto binHz = engine.sampleRate / engine.originAnalyser->getSize();
    frame.gainsChanged =
        autoEqStep (gains, bandDeviations (avgMic, binHz, target), nullptr, engine.sampleRate);
}

void LiveEqMeasurement::tick (std::int64_t nowMs, const Settings& settings, Frame& frame)
{
    // Only the flags are reset. The vectors in the frame can still hold an earlier tick's values,
    // so a reader has to check the flags first.
    frame.hasOrigin = frame.hasCurve = frame.curveFromTransfer = frame.hasPhase = frame.hasScore = false;
    frame.autoEqRan = frame.gainsChanged = false;

    const bool hasOrigin = engine.originAnalyser->getSpectrum (origin);
    const bool hasMic = engine.micAnalyser->getSpectrum (mic);

    if (hasOrigin)
    {
        // The delayed spectrum replaces origin for the rest of the tick, so Auto EQ averages it as
        // well as the display showing it.
        const auto& delayed = delayedOrigin (nowMs, settings.graphDelayMs, origin);
        if (&delayed != &origin)
            origin = delayed;
    }
    if (hasMic)
        MicCalibration::instance().applyToSpectrum (mic, engine.sampleRate);

    // Fetched once per tick and shared by the display and Auto EQ, as a second request would find
    // nothing newer.
    resultsFresh = settings.transferOn && holdingTransfer &&
                   engine.transferAnalyser->getResultsIfNewer (results, transferSeen);

    if (settings.showing)
    {
        if (hasOrigin)
        {
            curve = origin;
            smoothFractionalOctave (curve, engine.sampleRate, settings.smoothingOctaves);
            frame.originGrid = resampleToLogGrid (curve, engine.sampleRate);
            frame.hasOrigin = true;
        }
        if (settings.transferOn)
            showTransfer (settings, hasMic ? &mic : nullptr, frame);
        else if (hasMic)
            showMic (settings, mic, frame);
    }

    // Auto EQ changes the engine's EQ, so it only runs while this screen is the one shown and playing.
    if (!settings.autoEq || !settings.showing || !engine.playing.load())
        return;
    if (settings.transferOn)
    {
        // Without fresh results nothing is corrected, so one measurement never causes two steps;
        // there is no fallback to the spectra.
        if (resultsFresh && results.valid)
            autoEqFromTransfer (frame);
    }
    else if (hasMic && hasOrigin)
    {
        autoEqFromSpectra (mic, origin, frame);
    }
}
