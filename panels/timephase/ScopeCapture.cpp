/*
 * Keeps the recent samples of two channels in ring buffers that one thread writes while another
 * copies them, without locks. append() stores samples first and then publishes the new totals,
 * with a sequence number that is odd while they change. snapshot() reads the totals, copies the
 * end of each ring and reads the totals again to see whether the writer has overtaken the copy. A
 * total is never reduced; modulo capacity it gives the next write position.
 */
#include "panels/timephase/ScopeCapture.h"

#include <algorithm>

ScopeCapture::ScopeCapture()
{
    for (auto& ring : rings)
    {
        ring = std::make_unique<std::atomic<float>[]> ((size_t) capacity);
        for (int i = 0; i < capacity; ++i)
            ring[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    for (auto& count : counts)
        count.store (0);
}

namespace
{
void storeRelaxed (std::atomic<float>* dest, const float* source, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        dest[i].store (source[i], std::memory_order_relaxed);
}

void loadRelaxed (float* dest, const std::atomic<float>* source, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = source[i].load (std::memory_order_relaxed);
}
} // namespace

// Wraps at most once, so n must not exceed capacity. With a capacity of 8, a start of 6 and 5
// samples, 2 go to the end and 3 to the front.
void ScopeCapture::writeRing (int channel, const float* data, int n) noexcept
{
    auto* ring = rings[channel].get();
    const auto start = (size_t) (counts[channel].load (std::memory_order_relaxed) % (std::uint64_t) capacity);
    const auto first = std::min ((size_t) n, (size_t) capacity - start);
    storeRelaxed (ring + start, data, first);
    if ((size_t) n > first)
        storeRelaxed (ring, data + first, (size_t) n - first);
}

void ScopeCapture::append (const float* ch1, const float* ch2, int n) noexcept
{
    while (n > 0)
    {
        const int part = std::min (n, maxAppend);
        if (ch1 != nullptr)
            writeRing (0, ch1, part);
        if (ch2 != nullptr)
            writeRing (1, ch2, part);

        // The plain load and store of the sequence work only with a single writing thread. Both
        // totals change within one odd phase, so a reader gets a matching pair.
        const auto s = sequence.load (std::memory_order_relaxed);
        // The counts are stored with release order: a reader that sees a new count also sees the odd sequence.
        sequence.store (s + 1, std::memory_order_relaxed);
        if (ch1 != nullptr)
            counts[0].store (counts[0].load (std::memory_order_relaxed) + (std::uint64_t) part,
                             std::memory_order_release);
        if (ch2 != nullptr)
            counts[1].store (counts[1].load (std::memory_order_relaxed) + (std::uint64_t) part,
                             std::memory_order_release);
        sequence.store (s + 2, std::memory_order_release);

        n -= part;
        ch1 = ch1 != nullptr ? ch1 + part : nullptr;
        ch2 = ch2 != nullptr ? ch2 + part : nullptr;
    }
}

void ScopeCapture::readCounts (std::uint64_t& count1, std::uint64_t& count2) const
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            count1 = counts[0].load (std::memory_order_acquire);
            count2 = counts[1].load (std::memory_order_acquire);
            // An unchanged even number means no update fell between the two loads; otherwise the
            // reader tries again, and the writer never waits.
            if (sequence.load (std::memory_order_relaxed) == before)
                return;
        }
    }
}

void ScopeCapture::copyNewest (int channel, std::uint64_t count, std::vector<float>& out) const
{
    const auto n = (size_t) std::min<std::uint64_t> (count, (std::uint64_t) keepSamples);
    out.resize (n);
    if (n == 0)
        return;

    const auto* ring = rings[channel].get();
    const auto start = (size_t) ((count - n) % (std::uint64_t) capacity);
    const auto first = std::min (n, (size_t) capacity - start);
    loadRelaxed (out.data(), ring + start, first);
    if (n > first)
        loadRelaxed (out.data() + first, ring, n - first);
}

bool ScopeCapture::snapshot (std::vector<float>& ch1, std::vector<float>& ch2) const
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        std::uint64_t c1 = 0, c2 = 0;
        readCounts (c1, c2);
        copyNewest (0, c1, ch1);
        copyNewest (1, c2, ch2);

        // The copy is good when the writer has not come round to the oldest copied sample since,
        // counting the part it may be writing right now.
        std::uint64_t now1 = 0, now2 = 0;
        readCounts (now1, now2);
        // The oldest copied sample is number copied - kept, and its slot is reused capacity
        // samples later. With a capacity of 100, maxAppend 10, copied 200 and kept 60, that is
        // sample 140, and the copy holds up to a total of 230.
        const auto safe = [] (std::uint64_t copied, std::uint64_t now, size_t kept)
        { return now - (copied - kept) + (std::uint64_t) maxAppend <= (std::uint64_t) capacity; };
        if (safe (c1, now1, ch1.size()) && safe (c2, now2, ch2.size()))
            return true;
    }
    // After four overtaken copies the caller gets empty vectors, not a mix of old and new samples.
    ch1.clear();
    ch2.clear();
    return false;
}

std::uint64_t ScopeCapture::totalWritten (int channel) const
{
    return counts[channel].load (std::memory_order_acquire);
}
