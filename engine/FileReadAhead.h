#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

/** Plays a positionable (looping) audio source at the device's sample rate from a buffer that a
    background thread keeps filled.

    The audio thread never waits for the disk or for a lock: read() copies what the read-ahead thread
    has decoded and resampled and plays silence for anything not ready yet. Only the read-ahead thread
    reads the source. A seek asked for on the audio thread is carried out by the read-ahead thread;
    until then the audio thread plays silence and the position shows the seek's target.

    setSource() and prepare() may only be called while no read() runs (the owner keeps the audio
    thread out, see AudioEngine); they fill the start of the buffer before they return.
*/
class FileReadAhead : private juce::TimeSliceClient
{
public:
    explicit FileReadAhead (juce::TimeSliceThread& thread, int bufferSamples = 32768);
    ~FileReadAhead() override;

    /** The source to play from its start (null for none); it must outlive its use here. */
    void setSource (juce::PositionableAudioSource* newSource, double sourceSampleRate);

    /** The device's rate; keeps the current position. */
    void prepare (double deviceSampleRate);

    /** Audio thread: the next samples into the first two channels of dest (silence where none are ready). */
    void read (juce::AudioBuffer<float>& dest, int numSamples) noexcept;

    /** Audio thread: plays from a position in seconds (wrapped into the source's length). */
    void seek (double seconds) noexcept;

    /** Seconds into the source of the next sample read() delivers. */
    double getPositionSeconds() const noexcept { return positionSec.load(); }

    /** Samples ready for the audio thread now. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    int useTimeSlice() override;
    bool fillChunkLocked();
    void restartAtLocked (double seconds);
    void prefillLocked();
    double wrap (double seconds) const noexcept;

    static constexpr int chunkSize = 2048;
    static constexpr int idleIntervalMs = 500; // between looks while there is nothing to read

    juce::TimeSliceThread& thread;

    // Read-ahead side: guarded by sourceLock (the read-ahead thread and the owner's set-up calls).
    std::mutex sourceLock;
    juce::PositionableAudioSource* source = nullptr;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> scratch;
    double sourceRate = 0.0, deviceRate = 0.0;
    std::atomic<double> lengthSec{0.0};

    // The buffer between the two threads.
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> ring;

    // A seek is a hand-shake: the audio thread asks (requested), the read-ahead thread moves the source
    // (moved), the audio thread drops what was buffered before it (dropped), then new samples flow.
    std::atomic<int> requested{0}, moved{0}, dropped{0};
    std::atomic<double> requestedSec{0.0}, movedSec{0.0};

    // Audio thread.
    double baseSec = 0.0;
    juce::int64 consumed = 0;
    std::atomic<double> positionSec{0.0};

    JUCE_DECLARE_NON_COPYABLE (FileReadAhead)
};
