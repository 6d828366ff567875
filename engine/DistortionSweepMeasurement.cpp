/*
 * Plays a tapered logarithmic sweep while recording the first input, then derives harmonic
 * distortion from the recording. start prepares the sweep, buffer and counters; process, run per
 * audio block, plays and records until it raises complete; takeRecording then hands over the
 * samples for analyse. The atomic flags and the recorded count carry the state between the audio
 * callback and the other callers.
 */
#include "engine/DistortionSweepMeasurement.h"

#include "engine/CallbackOutputs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numeric>

int DistortionSweepMeasurement::lengthMsForId (int id) noexcept
{
    // Ids count from 1, and one outside the table is clamped to its nearest end, so 0 gives the
    // first entry.
    return lengthsMs[(size_t) juce::jlimit (1, (int) lengthsMs.size(), id) - 1];
}

float DistortionSweepMeasurement::amplitudeForId (int id) noexcept
{
    return amplitudes[(size_t) juce::jlimit (1, (int) amplitudes.size(), id) - 1];
}

LogSweep DistortionSweepMeasurement::makeTaperedSweep (double sampleRate, int durationMs)
{
    auto sweep = makeLogSweep (sampleRate, durationMs, SweepBand::startHz, SweepBand::endHz);
    const int n = (int) juce::jmin (sweep.sweep.size(), sweep.inverse.size());
    auto fade = [&] (double seconds, bool atStart)
    {
        // Capping each fade at a quarter of the sweep keeps the two from overlapping. A length of
        // 0 skips the loop, so the division by it is never reached.
        const int length = juce::jmin (n / 4, (int) (seconds * sampleRate));
        for (int i = 0; i < length; ++i)
        {
            // A raised cosine: 0 at the outer edge, 0.5 halfway and just under 1 at the last faded
            // sample.
            const auto g =
                (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * (double) i / length)));
            // The start of the sweep is the end of its (time-reversed) inverse, and the other way round.
            sweep.sweep[(size_t) (atStart ? i : n - 1 - i)] *= g;
            sweep.inverse[(size_t) (atStart ? n - 1 - i : i)] *= g;
        }
    };
    // The sweep takes L ln 2 seconds per octave, L = T / ln (f2 / f1).
    fade (sweep.durationSec / std::log (sweep.f2 / sweep.f1) * std::log (2.0) * fadeInOctaves, true);
    fade (fadeOutMs / 1000.0, false);
    return sweep;
}

DistortionSweepMeasurement::DistortionSweepMeasurement()
{
    // Until setActiveOutputs is called, each output maps to the callback channel of the same
    // number.
    std::iota (packedIndex.begin(), packedIndex.end(), 0);
}

void DistortionSweepMeasurement::setActiveOutputs (const std::vector<bool>& enabled)
{
    int packed = 0;
    // Enabled flags of on, off, on give 0, -1, 1; outputs beyond the end of the list count as
    // disabled.
    for (int i = 0; i < maxOutputs; ++i)
        packedIndex[(size_t) i] = i < (int) enabled.size() && enabled[(size_t) i] ? packed++ : -1;
}

bool DistortionSweepMeasurement::isOutputEnabled (int physicalOutput) const noexcept
{
    // A negative output stands for all channels and therefore passes without a lookup.
    return physicalOutput < 0 || (physicalOutput < maxOutputs && packedIndex[(size_t) physicalOutput] >= 0);
}

unsigned DistortionSweepMeasurement::start (double sampleRate, int durationMs)
{
    logSweep = makeTaperedSweep (sampleRate, durationMs);
    // Half a second is recorded after the sweep: 48000 sweep samples at 48 kHz make a target of
    // 72000.
    recordTarget = (int) logSweep.sweep.size() + (int) (sampleRate / 2.0);
    // One block past the target at most is appended: room for the largest block a device delivers.
    recording.assign ((size_t) recordTarget + 8192, 0.0f);
    recorded.store (0);
    playPosition = 0;
    complete.store (false);
    isPlaying.store (true);
    // Raised last, because process returns early while it is false: from idle, a callback finds
    // the sweep, buffer and counters already set.
    isRecording.store (true);
    return ++generation;
}

void DistortionSweepMeasurement::stop() noexcept
{
    isRecording.store (false);
    isPlaying.store (false);
}

void DistortionSweepMeasurement::process (const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples) noexcept
{
    clearCallbackOutputs (outputs, numOutputs, numSamples);

    if (!isRecording.load())
        return;

    if (isPlaying.load())
    {
        const float gain = amplitude.load();
        const int out = outputIndex.load();
        const int packed = out < 0 ? -1 : out < maxOutputs ? packedIndex[(size_t) out] : -2;
        const int length = (int) logSweep.sweep.size();
        for (int i = 0; i < numSamples && playPosition < length; ++i, ++playPosition)
        {
            const float x = gain * logSweep.sweep[(size_t) playPosition];
            // packed is -1 both for all outputs and for a disabled one, so the sign of out tells
            // them apart. A disabled or out-of-range output stays silent, but the play position
            // still advances.
            if (packed == -1 && out < 0)
            {
                for (int ch = 0; ch < numOutputs; ++ch)
                    if (outputs[ch] != nullptr)
                        outputs[ch][i] = x;
            }
            else if (packed >= 0 && packed < numOutputs && outputs[packed] != nullptr)
            {
                outputs[packed][i] = x;
            }
        }
        if (playPosition >= length)
            isPlaying.store (false);
    }

    // Without a first input the count stands still, so the run cannot complete, although the sweep
    // plays on.
    if (numInputs < 1 || inputs == nullptr || inputs[0] == nullptr)
        return;

    const int used = recorded.load (std::memory_order_relaxed);
    const int take = juce::jmin (numSamples, (int) recording.size() - used);
    if (take > 0)
        std::copy (inputs[0], inputs[0] + take, recording.begin() + used);
    const int now = used + juce::jmax (0, take);
    // Stored after the copy with release order, so a reader that acquires this count also sees the
    // samples it covers.
    recorded.store (now, std::memory_order_release);

    if (now >= recordTarget && !isPlaying.load())
    {
        isRecording.store (false);
        complete.store (true, std::memory_order_release);
    }
}

int DistortionSweepMeasurement::progressPercent() const noexcept
{
    if (recordTarget <= 0)
        return 0;
    // The last block can overshoot the target, hence the limit at 100. The 64-bit product avoids
    // overflow, which an int would reach above about 21 million samples.
    return juce::jlimit (0, 100, (int) ((juce::int64) getRecordedSamples() * 100 / recordTarget));
}

std::vector<float> DistortionSweepMeasurement::takeRecording()
{
    // Only the samples recorded so far are copied, not the spare room behind them.
    std::vector<float> out (recording.begin(), recording.begin() + getRecordedSamples());
    complete.store (false);
    return out;
}

DistortionSweepResult DistortionSweepMeasurement::analyse (const std::vector<float>& rec,
                                                           const LogSweep& sweep, bool& deconvolved)
{
    const auto ir = deconvolveSweep (rec, sweep);
    // Lets the caller tell a failed deconvolution, which returns an empty result, from an analysis
    // that ran.
    deconvolved = ir.valid;
    if (!ir.valid)
        return {};
    return analyseHarmonicDistortion (ir, sweep);
}
