#include "panels/timephase/ScopeCapture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Appends a running ramp so every sample tells where it came from.
void appendRamp (ScopeCapture& capture, float& next, int n, bool both = true)
{
    std::vector<float> block ((size_t) n);
    for (auto& v : block)
        v = next++;
    capture.append (block.data(), both ? block.data() : nullptr, n);
}

bool isRamp (const std::vector<float>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] != v[i - 1] + 1.0f)
            return false;
    return true;
}
} // namespace

TEST (ScopeCapture, KeepsTheNewestSamplesInOrderAcrossTheRingEdge)
{
    ScopeCapture capture;
    std::vector<float> a, b;
    ASSERT_TRUE (capture.snapshot (a, b));
    EXPECT_TRUE (a.empty() && b.empty());

    float next = 0.0f;
    appendRamp (capture, next, 1000);
    ASSERT_TRUE (capture.snapshot (a, b));
    EXPECT_EQ (a.size(), 1000u);
    EXPECT_EQ (a, b);

    // Long enough to wrap the ring more than once; blocks larger than one publication are split.
    for (int i = 0; i < 130; ++i)
        appendRamp (capture, next, 9000);
    ASSERT_TRUE (capture.snapshot (a, b));
    ASSERT_EQ (a.size(), (size_t) ScopeCapture::keepSamples);
    EXPECT_EQ (a.back(), next - 1.0f);
    EXPECT_TRUE (isRamp (a));
    EXPECT_EQ (a, b);
}

TEST (ScopeCapture, ChannelsFillIndependently)
{
    ScopeCapture capture;
    float next = 0.0f;
    appendRamp (capture, next, 500, false);
    appendRamp (capture, next, 300, true);

    std::vector<float> a, b;
    ASSERT_TRUE (capture.snapshot (a, b));
    EXPECT_EQ (a.size(), 800u);
    ASSERT_EQ (b.size(), 300u);
    EXPECT_EQ (b.front(), 500.0f);
    EXPECT_EQ (capture.totalWritten (0), 800u);
    EXPECT_EQ (capture.totalWritten (1), 300u);
}

TEST (ScopeCapture, SnapshotsStayWholeWhileTheAudioThreadWrites)
{
    ScopeCapture capture;
    std::atomic<bool> stop{false};
    std::thread writer (
        [&]
        {
            float next = 0.0f;
            std::vector<float> block (256);
            while (!stop.load())
            {
                for (auto& v : block)
                    v = next++;
                capture.append (block.data(), block.data(), (int) block.size());
                if (next > 1.0e7f) // stay where floats count exactly
                    next = 0.0f;
            }
        });

    std::vector<float> a, b;
    int checked = 0;
    for (int i = 0; i < 300; ++i)
    {
        if (!capture.snapshot (a, b))
            continue;
        // Both channels were published together and every copy is one unbroken run.
        ASSERT_EQ (a.size(), b.size());
        ASSERT_EQ (a, b);
        size_t breaks = 0;
        for (size_t k = 1; k < a.size(); ++k)
            breaks += a[k] != a[k - 1] + 1.0f ? 1u : 0u;
        ASSERT_LE (breaks, 1u); // only where the ramp restarts at zero
        ++checked;
    }
    stop = true;
    writer.join();
    EXPECT_GT (checked, 0);
}
