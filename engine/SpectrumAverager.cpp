/*
 * Keeps a sum per bin and a count that move together, so the mean is one division per bin. A new
 * spectrum enters the sums after a full window has made room, either by subtracting its oldest
 * stored frame or by shrinking the sums. Dropped frames hand their vectors to a small pool that
 * later additions draw from.
 */
#include "engine/SpectrumAverager.h"

#include <algorithm>

void SpectrumAverager::setMaxFrames (int frameCount)
{
    const bool stored = storesFrames();
    maxFrames = std::max (1, frameCount);
    // Sums built without stored frames have nothing to subtract later, so crossing the storage
    // limit either way starts over.
    if (stored != storesFrames())
    {
        clear();
        return;
    }
    if (storesFrames())
        while ((int) frames.size() > maxFrames)
            dropOldest();
    else
        count = std::min (count, maxFrames);
}

void SpectrumAverager::add (const std::vector<float>& spectrumDb)
{
    if (spectrumDb.size() != sums.size() || count == 0)
    {
        clear();
        sums.assign (spectrumDb.size(), 0.0);
    }
    if (spectrumDb.empty())
        return;

    if (storesFrames())
    {
        // Dropping before taking a spare lets this frame reuse the vector just released.
        if ((int) frames.size() >= maxFrames)
            dropOldest();
        std::vector<float> frame;
        if (!spare.empty())
        {
            frame = std::move (spare.back());
            spare.pop_back();
        }
        frame.assign (spectrumDb.begin(), spectrumDb.end());
        frames.push_back (std::move (frame));
    }
    else if (count >= maxFrames)
    {
        // The window is full: the new spectrum takes the place of an average one.
        const double keep = (double) (maxFrames - 1) / (double) maxFrames;
        // With maxFrames 2000 and mean m, the sums go from 2000m to 1999m and count to 1999; the
        // addition below restores 2000.
        for (auto& s : sums)
            s *= keep;
        --count;
    }

    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] += (double) spectrumDb[i];
    ++count;
}

void SpectrumAverager::dropOldest()
{
    if (frames.empty())
        return;
    auto& oldest = frames.front();
    for (size_t i = 0; i < sums.size() && i < oldest.size(); ++i)
        sums[i] -= (double) oldest[i];
    if (spare.size() < maxSpare)
        spare.push_back (std::move (oldest));
    frames.pop_front();
    --count;
    if (count == 0)
        std::fill (sums.begin(), sums.end(), 0.0); // no rounding residue survives an empty window
}

void SpectrumAverager::getAverage (std::vector<float>& out) const
{
    // clear() leaves sums at its length, so count decides whether there is a mean.
    out.resize (count > 0 ? sums.size() : 0);
    if (count <= 0)
        return;
    const double scale = 1.0 / (double) count;
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = (float) (sums[i] * scale);
}

void SpectrumAverager::clear()
{
    for (auto& f : frames)
        if (spare.size() < maxSpare)
            spare.push_back (std::move (f));
    frames.clear();
    std::fill (sums.begin(), sums.end(), 0.0);
    count = 0;
}
