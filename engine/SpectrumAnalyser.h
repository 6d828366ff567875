#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/RealFft.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** FFT magnitude spectrum of one signal, in dB per bin.

    Keeps the last N samples; once N have arrived, the spectrum is that of the most recent N samples, Hann
    windowed, N/2 + 1 dB values. The audio thread only stores samples: the transform runs when a reader asks,
    on the reader's thread, over exactly the samples the last push completed, so a reader sees the spectrum
    that push would have published, without the audio thread paying for transforms nobody reads.

    The audio thread never waits for a reader and a reader never waits for the audio thread: a reset is a
    request that the next push carries out, and a reader retries a copy of the samples that overlapped a push.
    Readers wait only for each other.
*/
class SpectrumAnalyser
{
public:
    /** The FFT length is the requested size rounded up to a power of two. */
    explicit SpectrumAnalyser (int requestedSize);

    /** Audio thread only. Only the last N samples of a longer push are used. */
    void pushSamples (const float* samples, int count) noexcept;

    /** Copies the latest spectrum (N/2 + 1 values); false, leaving out alone, when there is none yet.
        Not for the audio thread. */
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

    bool copyLatestFrame (uint64_t& frameEnd) const;
    void transformFrame() const;

    const int order;
    const int size;

    // Written by the audio thread. The ring holds 2N samples, so a reader copying the last N samples has a
    // whole frame of slack before a push overwrites them; sample i of the stream sits at i mod 2N.
    const uint64_t ringMask;
    std::unique_ptr<std::atomic<float>[]> ring;
    std::atomic<uint64_t> reserved{0}; // end of the samples being written; then the samples; then written
    std::atomic<uint64_t> written{0};  // samples stored since construction
    std::atomic<unsigned> resetsDone{0};
    uint64_t firstSinceReset = 0; // audio thread only
    std::atomic<int> state{empty};

    // Reader side, guarded by readerLock.
    mutable std::mutex readerLock;
    std::vector<float> window;
    float windowScale = 1.0f;
    mutable FftBuffer fftBuffer;
    std::unique_ptr<RealFft> fft;
    mutable std::vector<float> levels;
    mutable uint64_t levelsFrameEnd = 0; // stream position whose spectrum levels holds; 0: none

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};
