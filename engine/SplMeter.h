#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The level of the last second of a microphone input.

    The audio thread only writes samples into a lock-free FIFO; the message thread moves them into a
    window of the most recent second and computes the RMS level there. Nothing on the audio path
    allocates, locks or waits.
*/
class SplMeter
{
public:
    static constexpr int fifoSize = 1 << 19; // over five seconds at 96 kHz between two collections

    SplMeter();

    /** Audio thread: appends samples; those that do not fit while the reader is late are dropped. */
    void push (const float* samples, int n) noexcept;

    /** Message thread: the window's length (one second at this rate) for the samples collected next. */
    void setSampleRate (double rate);

    /** Message thread: moves what the audio thread wrote into the one-second window. */
    void collect();

    /** Samples in the window (at most one second). */
    int windowCount() const noexcept { return count; }

    /** RMS level of the window in dBFS: 20 log10 (rms + 1e-10); false while the window is empty. */
    bool levelDbfs (float& out) const;

private:
    juce::AbstractFifo fifo{fifoSize};
    std::vector<float> fifoData;
    int capacity = 48000;      // one second at the current rate
    std::vector<float> window; // ring of the most recent samples
    int writePos = 0, count = 0;
};
