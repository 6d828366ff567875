/*
 * Separates a slow, seekable source from the audio callback with a ring buffer. useTimeSlice()
 * runs on the read-ahead thread, which resamples chunks of 2048 samples into the ring, while
 * read() copies them out on the audio thread. The set-up calls take sourceLock, reset the shared
 * state and fill the start of the ring; read() and seek() take no lock and reach the other thread
 * through atomics. After a seek, moved and then dropped must catch up with requested before new
 * samples are written.
 */
#include "engine/FileReadAhead.h"

#include <cmath>

FileReadAhead::FileReadAhead (juce::TimeSliceThread& t, int bufferSamples)
    : thread (t), scratch (2, chunkSize), fifo (bufferSamples), ring (2, bufferSamples)
{
    ring.clear();
    // Registered last, because the thread may call useTimeSlice() from here on.
    thread.addTimeSliceClient (this);
}

FileReadAhead::~FileReadAhead()
{
    // Must come before the members are destroyed, so that no time slice runs on them afterwards.
    thread.removeTimeSliceClient (this);
}

void FileReadAhead::setSource (juce::PositionableAudioSource* newSource, double sourceSampleRate)
{
    {
        std::lock_guard<std::mutex> lock (sourceLock);
        // The resampler points to the old source without owning it, so it goes before the source
        // is replaced.
        resampler.reset();
        source = newSource;
        sourceRate = sourceSampleRate;
        lengthSec =
            (source != nullptr && sourceRate > 0.0) ? (double) source->getTotalLength() / sourceRate : 0.0;
        if (source != nullptr)
            resampler = std::make_unique<juce::ResamplingAudioSource> (source, false, 2);
        restartAtLocked (0.0);
    }
    thread.moveToFrontOfQueue (this); // the read-ahead thread may be sleeping long with nothing to read
}

void FileReadAhead::prepare (double deviceSampleRate)
{
    {
        std::lock_guard<std::mutex> lock (sourceLock);
        deviceRate = deviceSampleRate;
        restartAtLocked (positionSec.load());
    }
    thread.moveToFrontOfQueue (this);
}

// Needs sourceLock held and no read() running: it resets both ends of the fifo and the audio
// thread's own baseSec and consumed.
void FileReadAhead::restartAtLocked (double seconds)
{
    fifo.reset();
    requested = moved = dropped = 0;
    baseSec = wrap (seconds);
    consumed = 0;
    positionSec = baseSec;

    if (resampler == nullptr || deviceRate <= 0.0)
        return;

    // Source samples used per output sample: 44100 Hz on a 48000 Hz device gives 0.91875.
    resampler->setResamplingRatio (sourceRate > 0.0 ? sourceRate / deviceRate : 1.0);
    resampler->prepareToPlay (chunkSize, deviceRate);
    resampler->flushBuffers();
    source->setNextReadPosition ((juce::int64) std::llround (baseSec * sourceRate));
    prefillLocked();
}

void FileReadAhead::prefillLocked()
{
    // A quarter of a second (or half the buffer) is ready before playback can start.
    const int wanted = juce::jmin ((int) (deviceRate / 4.0), fifo.getTotalSize() / 2);
    // At 48 kHz with 32768 samples the target is min (12000, 16384) = 12000, reached after six
    // chunks (12288 samples).
    while (fifo.getNumReady() < wanted && fillChunkLocked())
    {
    }
}

bool FileReadAhead::fillChunkLocked()
{
    // Chunks are written whole or not at all. False ends the prefill and makes useTimeSlice() wait
    // 10 ms.
    if (resampler == nullptr || deviceRate <= 0.0 || fifo.getFreeSpace() < chunkSize)
        return false;

    scratch.clear();
    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, chunkSize));

    int start1, size1, start2, size2;
    fifo.prepareToWrite (chunkSize, start1, size1, start2, size2);
    // Plain copies: AudioBuffer::copyFrom also reads and writes the buffers' "is clear" flags, which the
    // audio thread's side would then share with this thread.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (size1 > 0)
            juce::FloatVectorOperations::copy (ring.getWritePointer (ch, start1), scratch.getReadPointer (ch),
                                               size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (ring.getWritePointer (ch, start2),
                                               scratch.getReadPointer (ch, size1), size2);
    }
    fifo.finishedWrite (size1 + size2);
    return true;
}

int FileReadAhead::useTimeSlice()
{
    std::lock_guard<std::mutex> lock (sourceLock);
    if (resampler == nullptr || deviceRate <= 0.0)
        return idleIntervalMs; // setSource() and prepare() wake the thread

    const int wanted = requested.load (std::memory_order_acquire);
    if (wanted != moved.load (std::memory_order_relaxed))
    {
        // Read after the count: a seek arriving in between may already supply its newer target
        // here, and its higher count then causes one more move in the next slice.
        const double target = wrap (requestedSec.load());
        resampler->flushBuffers();
        source->setNextReadPosition ((juce::int64) std::llround (target * sourceRate));
        movedSec = target;
        moved.store (wanted, std::memory_order_release);
        return 1;
    }

    // Nothing new goes in until the audio thread has dropped what was buffered before the seek.
    if (dropped.load (std::memory_order_acquire) != wanted)
        return 5;

    return fillChunkLocked() ? 1 : 10;
}

void FileReadAhead::seek (double seconds) noexcept
{
    // The target is stored before the count rises, so a thread that sees the new count also sees
    // its target.
    requestedSec = seconds;
    requested.fetch_add (1, std::memory_order_release);
    positionSec = wrap (seconds);
}

void FileReadAhead::read (juce::AudioBuffer<float>& dest, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, dest.getNumSamples());
    const int channelsOut = juce::jmin (2, dest.getNumChannels());

    const int wanted = requested.load (std::memory_order_relaxed);
    if (moved.load (std::memory_order_acquire) != wanted)
    {
        dest.clear (0, n);
        return;
    }
    if (dropped.load (std::memory_order_relaxed) != wanted)
    {
        // The writer adds nothing until dropped matches, so everything ready here dates from
        // before the seek and can go.
        fifo.finishedRead (fifo.getNumReady());
        baseSec = movedSec.load();
        consumed = 0;
        dropped.store (wanted, std::memory_order_release);
    }

    int start1, size1, start2, size2;
    // The samples may wrap round the ring's end: 512 samples from index 32700 of 32768 come as 68
    // and then 444.
    fifo.prepareToRead (n, start1, size1, start2, size2);
    for (int ch = 0; ch < channelsOut; ++ch)
    {
        if (size1 > 0)
            juce::FloatVectorOperations::copy (dest.getWritePointer (ch), ring.getReadPointer (ch, start1),
                                               size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (dest.getWritePointer (ch, size1),
                                               ring.getReadPointer (ch, start2), size2);
    }
    const int taken = size1 + size2;
    fifo.finishedRead (taken);
    if (taken < n)
        dest.clear (taken, n - taken); // not read ahead yet: silence rather than waiting

    // Counts delivered samples only, so the position stands still while silence fills a gap.
    consumed += taken;
    if (deviceRate > 0.0)
        positionSec = wrap (baseSec + (double) consumed / deviceRate);
}

double FileReadAhead::wrap (double seconds) const noexcept
{
    const double length = lengthSec.load();
    if (length <= 0.0 || seconds < 0.0)
        return juce::jmax (0.0, seconds);
    // With a length of 10 s, 23.5 s becomes 3.5 s. Without a known length the value passes
    // through, and negative values become 0.
    return std::fmod (seconds, length);
}
