#pragma once

#include "engine/HarmonicDistortion.h"
#include "engine/LogSweep.h"

#include <array>
#include <atomic>
#include <vector>

/** One distortion-sweep measurement: plays a 20 Hz - 20 kHz exponential sweep on one output or all of them,
    records input 1 for the sweep plus half a second, and analyses the recording into THD, H2 ... H5,
    rub & buzz and the noise floor versus frequency.

    Audio hand-over: start() (message thread, no callback registered) builds the sweep and sizes the
    recording; process() (audio thread) plays and writes into that buffer without locking or allocating and,
    once the recording is complete, raises isComplete(). The owner then removes its callback and takes the
    recording. Every start() begins a new generation, so a hand-over that was meant for an earlier run can
    be recognised and dropped. */
class DistortionSweepMeasurement
{
public:
    /** Sweep lengths (ms) and playback gains of the length and level choices, ids 1 ... 3. */
    static constexpr std::array<int, 3> lengthsMs{1000, 2000, 4000};
    static constexpr std::array<float, 3> amplitudes{0.1f, 0.25f, 0.5f};
    static int lengthMsForId (int id) noexcept;
    static float amplitudeForId (int id) noexcept;

    /** The ends of the sweep are faded on the sweep and on its inverse: in over its first octave (20 - 40
       Hz), out over its last millisecond. An abrupt start and stop leave traces in the response that read as
        distortion of a clean speaker: with the 2 s sweep about 3 % at 24 Hz falling to 0.1 % at 36 Hz, and
        about 1 % at isolated frequencies (H5 near 785 Hz, H4 near 1250 Hz, H3 near 2240 Hz). Faded, a clean
        path reads at most 0.4 % (1 s), 0.05 % (2 s) or 0.01 % (4 s), at the lowest point. */
    static constexpr double fadeInOctaves = 1.0, fadeOutMs = 1.0;
    static LogSweep makeTaperedSweep (double sampleRate, int durationMs);

    DistortionSweepMeasurement();

    /** Maps the device's enabled outputs (a bit per physical output) to the packed channel order the audio
        callback receives; call from the device's about-to-start. */
    void setActiveOutputs (const std::vector<bool>& enabled);

    /** True when the output (zero-based, physical) is enabled on the device; -1 (all) always is. */
    bool isOutputEnabled (int physicalOutput) const noexcept;

    /** Begins a measurement; returns its generation. Call while no audio callback runs. */
    unsigned start (double sampleRate, int durationMs);

    /** Stops playing and recording; a hand-over already raised is left alone. */
    void stop() noexcept;

    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    /** The recording is complete and waits to be taken. */
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }

    /** Progress of the recording, 0 ... 100. */
    int progressPercent() const noexcept;

    /** Moves the recording out (call only after the callback has been removed); clears isComplete(). */
    std::vector<float> takeRecording();

    unsigned getGeneration() const noexcept { return generation.load(); }
    const LogSweep& getSweep() const noexcept { return logSweep; }
    int getRecordTarget() const noexcept { return recordTarget; }
    int getRecordedSamples() const noexcept { return recorded.load (std::memory_order_acquire); }

    /** Deconvolves a recording of a sweep and analyses its harmonics. A recording shorter than the sweep, or
        a sweep without inverse, gives a response that is not valid. */
    static DistortionSweepResult analyse (const std::vector<float>& recording, const LogSweep& sweep,
                                          bool& deconvolved);

    std::atomic<bool> isRecording{false};
    std::atomic<bool> isPlaying{false};
    std::atomic<int> outputIndex{-1}; // physical output, -1 for all
    std::atomic<float> amplitude{0.25f};

private:
    static constexpr int maxOutputs = 64;

    LogSweep logSweep;
    std::vector<float> recording; // sized by start(), never resized while the callback runs
    std::atomic<int> recorded{0};
    std::atomic<bool> complete{false};
    std::atomic<unsigned> generation{0};
    int playPosition = 0;
    int recordTarget = 0;
    std::array<int, maxOutputs> packedIndex{};
};
