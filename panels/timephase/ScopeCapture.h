#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** The oscilloscope's two capture buffers, handed from the audio thread to the message thread.

    The audio thread appends into preallocated rings and publishes the two write counts together
    (a sequence counter around them), so it never allocates, locks or waits. The message thread copies
    the newest samples of both channels and discards a copy that the writer overtook meanwhile. The ring
    cells are relaxed atomics, so a copy that races the writer is merely stale, never undefined.
*/
class ScopeCapture
{
public:
    /** Samples of each channel that a snapshot holds at most. */
    static constexpr int keepSamples = 200000;

    ScopeCapture();

    /** Audio thread: appends n samples to each channel whose pointer is not null. */
    void append (const float* ch1, const float* ch2, int n) noexcept;

    /** Message thread: the newest samples of each channel (at most keepSamples), oldest first.
        Returns false (and empty vectors) only when the writer kept overtaking the copy. */
    bool snapshot (std::vector<float>& ch1, std::vector<float>& ch2) const;

    /** Samples appended to a channel since construction. */
    std::uint64_t totalWritten (int channel) const;

private:
    static constexpr int capacity = 1 << 19; // leaves seconds of slack behind the kept samples
    static constexpr int maxAppend = 4096;   // samples published at once

    void writeRing (int channel, const float* data, int n) noexcept;
    void readCounts (std::uint64_t& count1, std::uint64_t& count2) const;
    void copyNewest (int channel, std::uint64_t count, std::vector<float>& out) const;

    std::unique_ptr<std::atomic<float>[]> rings[2];
    std::atomic<std::uint64_t> counts[2];
    std::atomic<std::uint32_t> sequence{0};
};
