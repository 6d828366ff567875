/*
 * Runs the meter's signal path on the audio thread and the arithmetic behind its screen on the
 * message thread. prepare() must run before the callback starts: it sizes the buffers, maps the
 * channels and designs the filters that process() uses. The two threads meet in atomics: settings
 * go in through them, and weighted samples come back through levelRing, published by
 * levelWriteIndex and read by readLevelDbfs(). The averaging and transfer functions work on plain
 * vectors with no lock, so they belong to the message thread alone.
 */
#include "engine/SoundMeterCore.h"

#include "engine/CallbackOutputs.h"
#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"

#include <algorithm>
#include <cmath>

SoundMeterCore::SoundMeterCore()
    : analyser (makeTransferFunctionAnalyser()), levelRing (new std::atomic<float>[levelRingSize])
{
    // Zeros let readLevelDbfs() read silence before the first block arrives.
    for (int i = 0; i < levelRingSize; ++i)
        levelRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    // Until prepare() runs, each channel maps to itself, so isInputEnabled() and isOutputEnabled()
    // answer true for 0 to 63; hasPreparedDevice() tells the two situations apart.
    for (int i = 0; i < maxChannels; ++i)
    {
        inputPacked[(size_t) i].store (i);
        outputPacked[(size_t) i].store (i);
    }
}

void SoundMeterCore::mapChannels (const juce::BigInteger& mask, ChannelMap& packed)
{
    // A device that reports no channel mask delivers its channels in their own order.
    const bool identity = mask.isZero();
    int next = 0;
    // With bits 0, 2 and 3 set, channels 0, 1, 2, 3 map to 0, -1, 1, 2.
    for (int ch = 0; ch < maxChannels; ++ch)
        packed[(size_t) ch].store (identity ? ch : (mask[ch] ? next++ : -1));
}

void SoundMeterCore::prepare (double rate, int blockSize, const juce::BigInteger& activeInputs,
                              const juce::BigInteger& activeOutputs)
{
    // A rate of zero or less keeps the previous one, 48000 at first.
    if (rate > 0.0)
        sampleRate.store (rate);
    const auto size = (size_t) std::max (blockSize, 1024);
    scratch.assign (size, 0.0f);
    scaledReference.assign (size, 0.0f);
    mapChannels (activeInputs, inputPacked);
    mapChannels (activeOutputs, outputPacked);

    // The slot order is what weightingIndex selects by in process(): 0 flat, 1 A, 2 C.
    weightingFilters[0].design (WeightingFilter::flat, sampleRate.load());
    weightingFilters[1].design (WeightingFilter::aWeighting, sampleRate.load());
    weightingFilters[2].design (WeightingFilter::cWeighting, sampleRate.load());
    if (analyser != nullptr)
        analyser->sampleRate.store (sampleRate.load());
    prepared.store (true);
}

bool SoundMeterCore::isOutputEnabled (int deviceOutput) const noexcept
{
    // The range test comes first because it short-circuits the array access.
    return deviceOutput >= 0 && deviceOutput < maxChannels && outputPacked[(size_t) deviceOutput].load() >= 0;
}

bool SoundMeterCore::isInputEnabled (int deviceInput) const noexcept
{
    return deviceInput >= 0 && deviceInput < maxChannels && inputPacked[(size_t) deviceInput].load() >= 0;
}

void SoundMeterCore::process (const float* const* inputs, int numInputs, float* const* outputs,
                              int numOutputs, int n) noexcept
{
    if (n <= 0)
        return;
    if ((int) scratch.size() < n)
        scratch.resize ((size_t) n); // only when a block is longer than the device announced
    std::fill (scratch.begin(), scratch.begin() + n, 0.0f);

    // Read once per block, so the choice to play noise and the later choice to analyse it agree
    // even if the setting changes in between.
    const bool generating = generatorOn.load (std::memory_order_relaxed);
    clearCallbackOutputs (outputs, numOutputs, n);

    if (generating)
    {
        noiseGenerator.renderBlock (scratch.data(), n, generatorGain);
        const int chosen = outputChannel.load (std::memory_order_relaxed);
        if (chosen < 0)
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    juce::FloatVectorOperations::copy (outputs[ch], scratch.data(), n);
        }
        else if (chosen < maxChannels)
        {
            // A device output that is not enabled plays nothing; no other speaker gets its signal.
            const int packed = outputPacked[(size_t) chosen].load (std::memory_order_relaxed);
            if (packed >= 0 && packed < numOutputs && outputs[packed] != nullptr)
                juce::FloatVectorOperations::copy (outputs[packed], scratch.data(), n);
        }
    }

    // Leaving here, after the outputs are written, lets the generator play on a device without
    // inputs.
    if (numInputs < 1 || inputs == nullptr)
        return;
    const int m = juce::jlimit (0, maxChannels - 1, measurementChannel.load (std::memory_order_relaxed));
    const int packedM = inputPacked[(size_t) m].load (std::memory_order_relaxed);
    // A disabled measurement channel leaves the ring, the block count and the block time
    // untouched, so getBlocksMeasured() stands still.
    if (packedM < 0 || packedM >= numInputs || inputs[packedM] == nullptr)
        return;
    const float* measurement = inputs[packedM];

    // The spectrum takes the raw samples; weighting affects only the level ring.
    if (spectrumOn.load (std::memory_order_relaxed))
        micSpectrum.pushSamples (measurement, n);

    auto& filter =
        weightingFilters[(size_t) juce::jlimit (0, 2, weightingIndex.load (std::memory_order_relaxed))];
    auto write = levelWriteIndex.load (std::memory_order_relaxed);
    // The mask works as a modulo because the ring size is a power of two: from index 65530, ten
    // samples end at index 4.
    for (int i = 0; i < n; ++i)
        levelRing[(size_t) ((write + (std::uint32_t) i) & (levelRingSize - 1))].store (
            filter.processSample (measurement[i]), std::memory_order_relaxed);
    // The release store pairs with the acquire load in readLevelDbfs(), so a reader that sees the
    // new index also sees the samples before it.
    levelWriteIndex.store ((write + (std::uint32_t) n) & (levelRingSize - 1), std::memory_order_release);
    blocksMeasured.fetch_add (1, std::memory_order_relaxed);
    lastBlockTimeMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);

    if (!generating || analyser == nullptr)
        return;

    const float* reference = scratch.data();
    const int r = juce::jlimit (0, maxChannels - 1, referenceChannel.load (std::memory_order_relaxed));
    const int packedR = inputPacked[(size_t) r].load (std::memory_order_relaxed);
    // An unavailable loopback input falls back to the generated noise in scratch.
    if (referenceOn.load (std::memory_order_relaxed) && packedR >= 0 && packedR < numInputs &&
        inputs[packedR] != nullptr)
        reference = inputs[packedR];

    const float gain = refGainLinear.load (std::memory_order_relaxed);
    // Scaling needs its own buffer since the reference may be a read-only device input; a gain of
    // 1 skips the copy.
    if (std::abs (gain - 1.0f) > 1.0e-6f)
    {
        if ((int) scaledReference.size() < n)
            scaledReference.resize ((size_t) n);
        juce::FloatVectorOperations::multiply (scaledReference.data(), reference, gain, n);
        reference = scaledReference.data();
    }
    analyser->pushSamples (reference, measurement, n);
}

float SoundMeterCore::readLevelDbfs() const
{
    // At 48 kHz this is 2400 samples.
    const int count = juce::jlimit (1, levelRingSize, (int) (sampleRate.load() * 0.05));
    const auto end = levelWriteIndex.load (std::memory_order_acquire);
    float sum = 0.0f;
    // Counts back from 1 because end is the next slot to write; the unsigned subtraction wraps, so
    // end 0 reads slot 65535 first.
    for (int i = 1; i <= count; ++i)
    {
        const float x = levelRing[(size_t) ((end - (std::uint32_t) i) & (levelRingSize - 1))].load (
            std::memory_order_relaxed);
        sum += x * x;
    }
    const float rms = std::sqrt (sum / (float) count);
    // The small constant keeps the logarithm finite: pure silence reads -200 dB.
    return 20.0f * std::log10 (rms + 1.0e-10f);
}

void SoundMeterCore::clearAveraging()
{
    // With lpfState empty, the next low-pass spectrum is adopted whole rather than blended.
    lpfState.clear();
    spectrumFifo.clear();
}

float SoundMeterCore::lpfCoefficient (int amount)
{
    // Amounts 1, 2 and 3 give about 0.10, 0.19 and 0.34; any other amount counts as 1.
    const float cutoff = amount == 2 ? 0.5f : (amount == 3 ? 1.0f : 0.25f);
    return juce::jlimit (0.01f, 0.99f,
                         1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * cutoff / 15.0f));
}

int SoundMeterCore::fifoLength (int amount)
{
    static constexpr int lengths[] = {4, 8, 16, 32, 64};
    return amount >= 1 && amount <= 5 ? lengths[amount - 1] : 100;
}

void SoundMeterCore::averageSpectrum (const std::vector<float>& s, int mode, int amount)
{
    if (mode == averagingOff)
    {
        spectrumDb = s;
        return;
    }
    if (mode == averagingLpf)
    {
        const float alpha = lpfCoefficient (amount);
        // A changed bin count restarts the average from the new spectrum.
        if (lpfState.size() != s.size())
            lpfState = s;
        else
            for (size_t i = 0; i < s.size(); ++i)
                lpfState[i] = (1.0f - alpha) * lpfState[i] + alpha * s[i];
        spectrumDb = lpfState;
        return;
    }

    // Every mode other than off and LPF lands here. The mean is taken over dB values, not powers:
    // -20 and -40 give -30.
    spectrumFifo.push_back (s);
    // A loop, because choosing a smaller amount can leave many spectra to drop at once.
    while ((int) spectrumFifo.size() > fifoLength (amount))
        spectrumFifo.pop_front();
    spectrumDb.assign (spectrumFifo.front().size(), 0.0f);
    for (const auto& held : spectrumFifo)
        for (size_t i = 0; i < std::min (held.size(), spectrumDb.size()); ++i)
            spectrumDb[i] += held[i];
    for (auto& v : spectrumDb)
        v /= (float) spectrumFifo.size();
}

void SoundMeterCore::smoothDbSpectrum (std::vector<float>& v, double sampleRate, int t)
{
    if (v.size() < 2 || t <= 0)
        return;
    smoothFractionalOctave (v, sampleRate > 0.0 ? sampleRate : 48000.0, 1.0f / (float) t);
    // Bin 0 is 0 Hz, where a fractional octave has no width.
    v[0] = v[1];
}

void SoundMeterCore::takeTransferResult (const TransferFunctionAnalyser::Results& r, int t, float offsetDb)
{
    // An invalid result changes nothing, so the previous traces stay.
    if (!r.valid)
        return;
    delayFound = r.delayFound;
    delayReachMs = r.delayReachMs;
    if (!delayFound)
    {
        // latencyMs and peakIndex keep their old values here, so check delayFound before using
        // them.
        for (auto* v : {&impulseResponse, &magnitudeDb, &phaseDeg, &coherence, &groupDelayMs})
            v->clear();
        return;
    }
    const double rate = sampleRate.load();
    impulseResponse = r.ir;
    latencyMs = r.latencyMs;
    peakIndex = (float) r.peakIndex;

    magnitudeDb = r.magnitudeDb;
    MicCalibration::instance().applyToSpectrum (magnitudeDb, r.sampleRate);
    if (t > 0 && !magnitudeDb.empty())
        smoothDbSpectrum (magnitudeDb, rate, t);
    if (std::abs (offsetDb) > 0.001f)
        for (auto& v : magnitudeDb)
            v += offsetDb;

    phaseDeg = r.phaseDeg;
    coherence = r.coherence;
    // The delay goes first, since its steep phase slope would otherwise wrap within the smoothing
    // width. coherence is assigned above because smoothPhase() receives it.
    if (!phaseDeg.empty())
    {
        removeDelayFromPhase (phaseDeg, rate, r.peakMs);
        if (t > 0)
            smoothPhase (phaseDeg, rate, 1.0f / (float) t, &coherence);
    }
    groupDelayMs = r.groupDelayMs;
}

float SoundMeterCore::irPostMsFor (int fftOrder, double rate)
{
    // Order 12 at 48 kHz is an 85.3 ms frame, giving about 67.5 ms.
    const double ms = std::pow (2.0, fftOrder) * 1000.0 / std::max (rate, 1.0) * 0.85 - 5.0;
    return (float) juce::jlimit (50.0, 3000.0, ms);
}

void SoundMeterCore::configureAnalyser (int fftSizeId, int averagingMode, int windowId)
{
    if (analyser == nullptr)
        return;
    TransferFunctionAnalyser::Settings s;
    // Ids 1 to 5 become orders 12 to 16, or 4096 to 65536 points.
    s.fftOrder = juce::jlimit (12, 16, fftSizeId + 11);
    s.averaging = averagingMode == averagingLpf ? 0.96f : (averagingMode == averagingFifo ? 0.78f : 0.65f);
    s.minFrames = 20;
    s.irPreMs = 5.0f;
    // Depends on the rate at the time of the call; prepare() does not recompute it.
    s.irPostMs = irPostMsFor (s.fftOrder, sampleRate.load());
    s.windowType = juce::jlimit (1, 4, windowId) - 1;
    analyser->setSettings (s);
}

std::vector<float> SoundMeterCore::spectrogramColumn (const std::vector<float>& s, double rate, int z)
{
    const int bins = (int) s.size();
    if (bins == 0)
        return {};
    if (z <= 0 || bins <= 8)
        return std::vector<float> (s.begin(), s.begin() + std::min (bins, 512));

    // 1000 is the ratio of 20 kHz to 20 Hz, about 9.97 octaves, so z = 12 gives 119 rows.
    const int rows = juce::jlimit (16, 512, (int) (std::log2 (1000.0f) * (float) z));
    const float binHz = (float) ((rate > 0.0 ? rate : 48000.0) / 2.0 / (bins - 1));
    std::vector<float> column ((size_t) rows);
    for (int j = 0; j < rows; ++j)
    {
        const float fLo = 20.0f * std::pow (1000.0f, (float) j / (float) rows);
        const float fHi = 20.0f * std::pow (1000.0f, (float) (j + 1) / (float) rows);
        const int lo = juce::jlimit (0, bins - 1, (int) (fLo / binHz));
        const int hi = juce::jlimit (0, bins - 1, (int) (fHi / binHz));
        float peak = -120.0f;
        // Both end bins are included, so a row narrower than one bin still gets a value. With 8193
        // bins at 48 kHz and 119 rows, row 0 spans 20 to 21.2 Hz and takes the louder of bins 6
        // and 7.
        for (int k = std::min (lo, hi); k <= std::max (lo, hi); ++k)
            peak = std::max (peak, s[(size_t) k]);
        column[(size_t) j] = peak;
    }
    return column;
}
