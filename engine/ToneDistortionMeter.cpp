/*
 * Plays a test tone, records input 1 and measures the distortion in it. process writes the tone to
 * the outputs and the input into a ring that prepare has sized; analyseLatest copies the newest
 * half second out of it and passes it to the harmonic or the intermodulation analysis. Both take a
 * windowed spectrum, sum the bins around each frequency with bandLevel and relate the results to a
 * reference tone. The ring, its position and its fill count are shared under ringMutex, which is
 * released before the analysis starts, so process waits at most for a copy.
 */
#include "engine/ToneDistortionMeter.h"

#include "engine/CallbackOutputs.h"
#include "engine/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float signalFloor = 1e-9f;

/** Magnitudes of bins 0 ... N/2 of the Hann-windowed block, scaled so that a sine of amplitude a reads
    about a / 2 at its peak (2 |X| / n, n the block length). */
std::vector<float> windowedSpectrum (const std::vector<float>& block, float& binHz, double sampleRate)
{
    const auto n = (int) block.size();
    int order = 0;
    // Finds the smallest power of two that holds the block: 24000 samples (half a second at 48
    // kHz) give 32768, with bins 1.46 Hz apart. The rest of the buffer stays zero.
    while ((1 << order) < n)
        ++order;
    const int size = 1 << order;

    FftBuffer buffer (RealFft::bufferSize (order), 0.0f);
    for (int i = 0; i < n; ++i)
        buffer[(size_t) i] = block[(size_t) i] * 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) n));
    RealFft (order, buffer.data(), RealFft::Direction::forward).perform();

    std::vector<float> magnitudes ((size_t) size / 2 + 1);
    // The buffer holds real and imaginary parts in turn. The sum is divided by the block length,
    // not the transform size, because the padding adds nothing to it.
    for (size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = 2.0f *
                        std::sqrt (buffer[2 * i] * buffer[2 * i] + buffer[2 * i + 1] * buffer[2 * i + 1]) /
                        (float) n;
    binHz = (float) sampleRate / (float) size;
    return magnitudes;
}

// A level of 0.01 against a reference of 1 gives -40 dB and 1 %. The small addend keeps a level of
// 0 at -240 dB instead of minus infinity. The reference must be above 0, which both analyses check
// first.
ToneDistortionBar makeBar (int order, float freqHz, float level, float reference)
{
    return {order, freqHz, level, 20.0f * std::log10 (level / reference + 1e-12f),
            100.0f * level / reference};
}

juce::String percentAndDb (const juce::String& name, float totalPct)
{
    return name + " = " + juce::String (totalPct, 3) + "%  |  " +
           juce::String (20.0f * std::log10 (totalPct / 100.0f + 1e-12f), 1) + " dB";
}
} // namespace

float ToneDistortionMeter::amplitudeForLevelId (int id) noexcept
{
    // Ids count from 1. One out of range gets the nearest entry, so 0 gives the first amplitude.
    return levelAmplitudes[(size_t) juce::jlimit (1, (int) levelAmplitudes.size(), id) - 1];
}

void ToneDistortionMeter::prepare (double rate)
{
    const std::lock_guard<std::mutex> lock (ringMutex);
    if (rate > 0.0)
        sampleRate = rate;
    // Two seconds, four times what an analysis copies. A rate that is not positive keeps the
    // earlier one, and the earlier recording is discarded in either case.
    ring.assign ((size_t) juce::jmax (1, (int) (2.0 * sampleRate)), 0.0f);
    writePos = 0;
    filled = 0;
}

void ToneDistortionMeter::process (const float* const* inputs, int numInputs, float* const* outputs,
                                   int numOutputs, int numSamples) noexcept
{
    // The settings are read once per call, so one block is made with the same values throughout.
    const int m = mode.load();
    const float inc1 = f1.load() * twoPi / (float) sampleRate;
    const float inc2 = f2.load() * twoPi / (float) sampleRate;
    const float a = amplitude.load();

    clearCallbackOutputs (outputs, numOutputs, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // In the two-tone mode f2 is four times as strong as f1, and dividing by 1.25 keeps the
        // sum within the amplitude: 0.5 splits into 0.1 and 0.4.
        const float s =
            m == imd ? (0.25f * std::sin (phase1) + std::sin (phase2)) / 1.25f * a : a * std::sin (phase1);
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][i] = s;
        // The phases carry over to the next block, so the tone has no jump there. Wrapping keeps
        // them small, where a float still resolves fine steps.
        phase1 = std::fmod (phase1 + inc1, twoPi);
        phase2 = std::fmod (phase2 + inc2, twoPi);
    }

    if (numInputs < 1 || inputs == nullptr || inputs[0] == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (ringMutex);
    if (ring.empty())
        return;
    const int size = (int) ring.size();
    for (int i = 0; i < numSamples; ++i)
    {
        ring[(size_t) writePos] = inputs[0][i];
        if (++writePos == size)
            writePos = 0;
    }
    filled = juce::jmin (filled + numSamples, size);
}

bool ToneDistortionMeter::copyLatestHalfSecond (std::vector<float>& block, double& rate)
{
    const std::lock_guard<std::mutex> lock (ringMutex);
    rate = sampleRate;
    const int n = (int) (sampleRate * 0.5);
    const int size = (int) ring.size();
    // False until half a second has been recorded since prepare.
    if (n <= 0 || filled < n || size < n)
        return false;

    block.resize ((size_t) n);
    // writePos is where the next sample goes, so the block starts n before it, oldest sample
    // first. In a ring of 96000 with writePos 10000 and n 24000, the start wraps from -14000 to
    // 82000.
    int pos = writePos - n;
    while (pos < 0)
        pos += size;
    for (int i = 0; i < n; ++i)
    {
        block[(size_t) i] = ring[(size_t) pos];
        if (++pos == size)
            pos = 0;
    }
    return true;
}

bool ToneDistortionMeter::analyseLatest (ToneDistortionResult& result)
{
    std::vector<float> block;
    double rate = 0.0;
    // Without enough input the caller's result stays as it was.
    if (!copyLatestHalfSecond (block, rate))
        return false;
    result = mode.load() == imd ? analyseIntermod (block, rate, f1.load(), f2.load())
                                : analyseHarmonics (block, rate, f1.load());
    return true;
}

float ToneDistortionMeter::bandLevel (const std::vector<float>& magnitudes, float binHz, float freqHz)
{
    if (magnitudes.size() < 2 || !(binHz > 0.0f))
        return 0.0f;
    const int half = (int) magnitudes.size() - 1;
    const long centre = std::lroundf (freqHz / binHz);
    // Half a percent of the frequency to each side, at least two bins. At 1000 Hz with bins of
    // 1.46 Hz that is four bins, so 679 to 687 are summed around bin 683.
    const int width = juce::jmax (2, (int) std::ceil (freqHz * 0.005f / binHz));
    // Bin 0 is left out so that a constant offset does not count. A frequency beyond the spectrum
    // leaves an empty range and the level 0.
    const long lo = juce::jmax (1L, centre - width);
    const long hi = juce::jmin (centre + width, (long) half);
    double sum = 0.0;
    for (long i = lo; i <= hi; ++i)
        sum += (double) magnitudes[(size_t) i] * magnitudes[(size_t) i];
    return (float) std::sqrt (sum);
}

ToneDistortionResult ToneDistortionMeter::analyseHarmonics (const std::vector<float>& block, double rate,
                                                            float f1)
{
    ToneDistortionResult result;
    if (block.empty() || !(rate > 0.0))
        return result;
    float binHz = 0.0f;
    const auto mag = windowedSpectrum (block, binHz, rate);

    const float fundamental = bandLevel (mag, binHz, f1);
    // The negated test also catches NaN. Returning here avoids dividing by a fundamental that is
    // practically absent.
    if (!(fundamental >= signalFloor))
        return result;

    float sum = 0.0f;
    // Stops at half the sample rate: 5 kHz at 48 kHz gives orders 2 to 4, and 15 kHz gives none,
    // which becomes noHarmonics.
    for (int k = 2; k <= 10 && (double) k * f1 <= rate * 0.5; ++k)
    {
        const float r = bandLevel (mag, binHz, (float) k * f1);
        result.bars.push_back (makeBar (k, (float) k * f1, r, fundamental));
        sum += r * r;
    }
    // Harmonics add as the root of their squares, so 3 % and 4 % make 5 % in total.
    result.totalPct = 100.0f * std::sqrt (sum) / fundamental;
    result.outcome = result.bars.empty() ? ToneDistortionResult::Outcome::noHarmonics
                                         : ToneDistortionResult::Outcome::measured;
    return result;
}

ToneDistortionResult ToneDistortionMeter::analyseIntermod (const std::vector<float>& block, double rate,
                                                           float f1, float f2)
{
    ToneDistortionResult result;
    if (block.empty() || !(rate > 0.0))
        return result;
    float binHz = 0.0f;
    const auto mag = windowedSpectrum (block, binHz, rate);

    // The reference is f1, the weaker tone of the mix, because the products looked for lie around
    // it.
    const float carrier = bandLevel (mag, binHz, f1);
    if (!(carrier >= signalFloor))
        return result;

    float sum = 0.0f;
    for (int k = 1; k <= 4; ++k)
    {
        // For 7000 and 60 Hz the first pair lies at 7060 and 6940 Hz, the fourth at 7240 and 6760
        // Hz.
        const float upper = f1 + (float) k * f2, lower = f1 - (float) k * f2;
        // A side outside the usable range counts as 0, so there are four bars whatever the
        // frequencies.
        const float u = upper < rate * 0.5 ? bandLevel (mag, binHz, upper) : 0.0f;
        const float l = lower > 20.0f ? bandLevel (mag, binHz, lower) : 0.0f;
        const float r = std::sqrt (u * u + l * l);
        // The bar shows the upper frequency, but its level combines both sides.
        result.bars.push_back (makeBar (k, upper, r, carrier));
        sum += r * r;
    }
    result.totalPct = 100.0f * std::sqrt (sum) / carrier;
    result.outcome = ToneDistortionResult::Outcome::measured;
    return result;
}

juce::String ToneDistortionMeter::resultText (const ToneDistortionResult& result, int mode)
{
    const bool intermod = mode == imd;
    switch (result.outcome)
    {
    case ToneDistortionResult::Outcome::noSignal:
        return intermod ? "IMD(SMPTE): no signal at input 1 -- check the microphone and the output level"
                        : "THD: no signal at input 1 -- check the microphone and the output level";
    // Only analyseHarmonics sets this outcome, so the text needs no intermodulation form.
    case ToneDistortionResult::Outcome::noHarmonics:
        return "THD: no harmonic below half the sample rate -- choose a lower frequency";
    case ToneDistortionResult::Outcome::measured:
        break;
    }
    return percentAndDb (intermod ? "IMD(SMPTE)" : "THD", result.totalPct);
}
