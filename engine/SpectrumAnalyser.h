#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/RealFft.h"

#include <atomic>
#include <memory>
#include <vector>

/** FFT magnitude spectrum of one signal, in dB per bin.

    Keeps the last N samples in a ring; once the ring has filled, every push windows it (Hann),
    runs a real FFT and publishes N/2 + 1 dB values through a double buffer. The audio thread never
    waits for a reader and a reader never waits for the audio thread: a reset is a request that the
    next push carries out, and a reader retries a copy that overlapped a publication.
*/
class SpectrumAnalyser
{
public:
    /** The FFT length is the requested size rounded up to a power of two. */
    explicit SpectrumAnalyser (int requestedSize);

    /** Audio thread only. Only the last N samples of a longer push are used. */
    void pushSamples (const float* samples, int count) noexcept;

    /** Copies the latest spectrum (N/2 + 1 values); false, leaving out alone, when there is none yet. */
    bool getSpectrum (std::vector<float>& out) const;

    /** Forgets all samples and the published spectrum; safe while pushes run on another thread. */
    void reset() noexcept;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

private:
    enum PublishState
    {
        empty = 0,
        published = 1,
        resetPending = 2
    };

    void clearNow() noexcept;

    const int order;
    const int size;
    juce::AudioBuffer<float> ring;
    int writePos = 0;
    int filled = 0;
    std::vector<float> window;
    float windowScale = 1.0f;
    std::unique_ptr<RealFft> fft;
    FftBuffer fftBuffer;
    std::vector<float> levels; // audio thread's scratch, published into spectra
    // Relaxed atomic cells: a reader that overlaps a publication gets a stale copy, never undefined values.
    std::unique_ptr<std::atomic<float>[]> spectra[2];

    // Number of publications; the front buffer is spectra[publishCount & 1].
    std::atomic<unsigned> publishCount{0};
    std::atomic<int> state{empty};

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
