#include <gtest/gtest.h>

#include "engine/FileReadAhead.h"
#include "tests/TestSupport.h"

#include <thread>

namespace
{
/** A looping ramp source (sample i is i / 1e6) whose reads can be held up, like a disk that stalls. */
struct StallingSource : juce::PositionableAudioSource
{
    static constexpr juce::int64 length = 480000;
    std::atomic<juce::int64> position{0};
    std::atomic<bool> stall{false};
    std::atomic<bool> stalled{false};
    juce::WaitableEvent release;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        if (stall.load())
        {
            stalled = true;
            release.wait (-1);
        }
        for (int i = 0; i < info.numSamples; ++i)
        {
            const auto p = (position.load() + i) % length;
            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                info.buffer->setSample (ch, info.startSample + i, (float) p / 1.0e6f);
        }
        position = (position.load() + info.numSamples) % length;
    }
    void setNextReadPosition (juce::int64 p) override { position = p; }
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return length; }
    bool isLooping() const override { return true; }
};
} // namespace

TEST (FileReadAhead, TheAudioThreadPlaysSilenceInsteadOfWaitingForAStalledDisk)
{
    juce::TimeSliceThread thread ("read ahead");
    thread.startThread();
    StallingSource source;
    {
        FileReadAhead readAhead (thread, 8192);
        readAhead.prepare (48000.0);
        readAhead.setSource (&source, 48000.0);
        ASSERT_GT (readAhead.getNumReady(), 0) << "the start is read before playback";

        juce::AudioBuffer<float> block (2, 512);
        readAhead.read (block, 512);
        EXPECT_FLOAT_EQ (block.getSample (0, 100), 100.0f / 1.0e6f);

        // From now on the read-ahead thread hangs inside the source as soon as it reads again, holding its
        // side of the buffer. Blocks keep coming on another thread: they drain what is buffered (which makes
        // the read-ahead thread read, and hang), then play silence.
        source.stall = true;
        std::atomic<bool> heardSilence{false};
        std::atomic<bool> stop{false};
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> b (2, 512);
                while (! stop && ! heardSilence)
                {
                    readAhead.read (b, 512);
                    heardSilence = source.stalled.load() && b.getMagnitude (0, 0, 512) == 0.0f;
                    std::this_thread::yield();
                }
            });
        const bool finished = tzo::test::pumpMessagesUntil ([&] { return heardSilence.load(); }, 60000);
        stop = true;
        source.stall = false;
        source.release.signal();
        audio.join();
        EXPECT_TRUE (source.stalled.load()) << "the read-ahead thread never read again";
        EXPECT_TRUE (finished) << "the audio thread waited for the stalled read";
    }
    thread.stopThread (2000);
}

TEST (FileReadAhead, ASeekPlaysFromItsTargetOnceTheReadAheadThreadHasMovedThere)
{
    juce::TimeSliceThread thread ("read ahead");
    thread.startThread();
    StallingSource source;
    {
        FileReadAhead readAhead (thread, 8192);
        readAhead.prepare (48000.0);
        readAhead.setSource (&source, 48000.0);

        juce::AudioBuffer<float> block (2, 256);
        readAhead.seek (2.0); // sample 96000
        EXPECT_DOUBLE_EQ (readAhead.getPositionSeconds(), 2.0);
        ASSERT_TRUE (tzo::test::pumpMessagesUntil (
            [&]
            {
                readAhead.read (block, 256);
                return block.getSample (0, 0) != 0.0f;
            },
            60000));
        // Nothing from before the seek is played after it.
        EXPECT_FLOAT_EQ (block.getSample (0, 0), 96000.0f / 1.0e6f);
        EXPECT_NEAR (readAhead.getPositionSeconds(), 2.0 + 256.0 / 48000.0, 1e-9);

        readAhead.seek (10.0 + 0.5); // wraps around the 10 s source
        EXPECT_DOUBLE_EQ (readAhead.getPositionSeconds(), 0.5);
    }
    thread.stopThread (2000);
}
