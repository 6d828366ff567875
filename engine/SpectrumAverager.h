#pragma once

#include <cstddef>
#include <deque>
#include <vector>

/** Arithmetic mean of the dB values of the most recent spectra, bin by bin.

    Per-bin running sums make adding a spectrum cost O(bins) whatever the window length. Windows up to
    maxStoredFrames keep their spectra so that the oldest one can leave the sum and the mean is exact over
    the last maxFrames spectra. Longer windows keep no spectra (memory stays bounded): the mean runs over
    every spectrum until maxFrames have been added, after which each new one replaces an average share of
    the sum. A spectrum of another length than the ones held starts the average over.
*/
class SpectrumAverager
{
public:
    /** 60 s of frames at 30 per second: the longest window that is averaged exactly. */
    static constexpr int maxStoredFrames = 1800;

    /** Sets the window length (at least 1); the oldest spectra beyond it are dropped. */
    void setMaxFrames (int frameCount);
    int getMaxFrames() const noexcept { return maxFrames; }

    /** Adds a spectrum and drops the oldest one when the window is full. */
    void add (const std::vector<float>& spectrumDb);

    /** The mean of the held spectra (empty when none are held). */
    void getAverage (std::vector<float>& out) const;

    /** Number of spectra the mean covers. */
    int getCount() const noexcept { return count; }

    void clear();

private:
    bool storesFrames() const noexcept { return maxFrames <= maxStoredFrames; }
    void dropOldest();

    int maxFrames = 1;
    int count = 0;
    std::vector<double> sums;
    std::deque<std::vector<float>> frames;
    static constexpr size_t maxSpare = 4;
    std::vector<std::vector<float>> spare; // storage of dropped frames, reused by the next ones
};
