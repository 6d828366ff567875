#include "engine/ImpedanceMeasurement.h"

#include "engine/CallbackOutputs.h"
#include "engine/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

void ImpedanceMeasurement::start (double rate)
{
    const int n = (int) (2.0 * rate);
    stimulus.resize ((size_t) juce::jmax (0, n));
    const double duration = n / rate;
    const double L = duration / std::log (1000.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        stimulus[(size_t) i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 20.0 * L *
                                                        (std::exp (t / L) - 1.0)));
    }

    targetSamples = n + (int) (0.3 * rate);
    recSpeaker.assign ((size_t) juce::jmax (0, targetSamples + 4096), 0.0f);
    recRef.assign (recSpeaker.size(), 0.0f);
    speakerCount.store (0);
    referenceCount.store (0);
    hasTwoInputs.store (false);
    playPos = 0;
    playing.store (true);
    running.store (true);
}

void ImpedanceMeasurement::stop() noexcept
{
    running.store (false);
    playing.store (false);
}

void ImpedanceMeasurement::process (const float* const* inputs, int numInputs, float* const* outputs,
                                    int numOutputs, int numSamples) noexcept
{
    clearCallbackOutputs (outputs, numOutputs, numSamples);

    if (playing.load())
    {
        const int length = (int) stimulus.size();
        for (int i = 0; i < numSamples && playPos < length; ++i, ++playPos)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = stimulus[(size_t) playPos];
        if (playPos >= length)
            playing.store (false);
    }

    if (!running.load())
        return;

    const bool two = numInputs > 1 && inputs != nullptr && inputs[1] != nullptr;
    hasTwoInputs.store (two);

    auto append = [numSamples] (std::vector<float>& buffer, std::atomic<int>& count, const float* source)
    {
        const int used = count.load (std::memory_order_relaxed);
        const int space = (int) buffer.size() - used;
        const int take = juce::jmin (numSamples, space);
        if (take > 0)
            std::copy (source, source + take, buffer.begin() + used);
        count.store (used + juce::jmax (0, take), std::memory_order_release);
    };

    if (numInputs >= 1 && inputs != nullptr && inputs[0] != nullptr)
        append (recSpeaker, speakerCount, inputs[0]);
    if (two)
        append (recRef, referenceCount, inputs[1]);
}

bool ImpedanceMeasurement::isComplete() const noexcept
{
    return !playing.load() && getSpeakerSamples() >= targetSamples;
}

ImpedanceResult ImpedanceMeasurement::analyse (float rRefOhm, double analysisRate) const
{
    ImpedanceResult result;
    const int speaker = getSpeakerSamples();
    const int reference = getReferenceSamples();
    if (speaker == 0)
    {
        result.outcome = ImpedanceResult::Outcome::noInput;
        return result;
    }
    if (!hasTwoInputs.load() || reference == 0)
    {
        result.outcome = ImpedanceResult::Outcome::noReference;
        return result;
    }

    // The recordings lag the stimulus by the interface's latency: cut at the stimulus length they would lose
    // the top of the sweep, and the bins up there would divide noise by noise. The tail recorded after the
    // sweep holds that part, so the whole recording (sweep plus tail) is analysed.
    const int n = stimulus.empty() ? 0 : juce::jmin (speaker, reference, targetSamples);
    if (n == 0)
        return result;

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (recRef[(size_t) i]));
    if (!(peak >= silentReferencePeak))
    {
        result.outcome = ImpedanceResult::Outcome::silentReference;
        return result;
    }

    return analyseRecordings (recSpeaker.data(), recRef.data(), n, analysisRate, rRefOhm);
}

ImpedanceResult ImpedanceMeasurement::analyseRecordings (const float* speaker, const float* reference, int n,
                                                         double sampleRate, float rRefOhm)
{
    ImpedanceResult result;
    if (n <= 0 || !(sampleRate > 0.0))
        return result;

    int order = 0;
    while ((1 << order) < 2 * n)
        ++order;
    const int size = 1 << order;

    FftBuffer a (RealFft::bufferSize (order), 0.0f), b (a.size(), 0.0f);
    std::copy (speaker, speaker + n, a.begin());
    std::copy (reference, reference + n, b.begin());
    const RealFft fft (order, a.data(), RealFft::Direction::forward);
    fft.perform();
    fft.perform (b.data());

    const float binHz = (float) (sampleRate / size);
    const auto first = (size_t) juce::jmax (1, (int) std::ceil (20.0f / binHz) - 1);
    result.freqs.reserve ((size_t) size / 2);
    result.magnitudeOhm.reserve ((size_t) size / 2);
    result.phaseDeg.reserve ((size_t) size / 2);
    for (size_t j = first; j <= (size_t) size / 2; ++j)
    {
        const float f = (float) j * binHz;
        if (f < 20.0f)
            continue;
        if (f > 20000.0f)
            break;
        const float a1 = a[2 * j], b1 = a[2 * j + 1], a2 = b[2 * j], b2 = b[2 * j + 1];
        const float z =
            (std::sqrt (a1 * a1 + b1 * b1) + 1e-12f) / (std::sqrt (a2 * a2 + b2 * b2) + 1e-12f) * rRefOhm;
        const float phase = std::atan2 (a2 * b1 - b2 * a1, b2 * b1 + a2 * a1) * 180.0f / 3.1415927f;
        result.freqs.push_back (f);
        result.magnitudeOhm.push_back (z);
        result.phaseDeg.push_back (phase);
    }

    if (!result.magnitudeOhm.empty())
    {
        const auto largest = std::max_element (result.magnitudeOhm.begin(), result.magnitudeOhm.end());
        result.fsHz = result.freqs[(size_t) (largest - result.magnitudeOhm.begin())];
        result.zMinOhm = *std::min_element (result.magnitudeOhm.begin(), result.magnitudeOhm.end());
    }
    result.outcome = ImpedanceResult::Outcome::done;
    return result;
}
