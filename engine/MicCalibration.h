#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

/** The measurement microphone's frequency-response correction, read from its calibration file.

    A process-wide store; the path of the loaded file is kept in the reference-level settings so
    that it can be reloaded at the next start. All accessors lock the store.
*/
class MicCalibration
{
public:
    /** Largest calibration file that is read, in bytes. */
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    static MicCalibration& instance();

    MicCalibration() = default;

    /** Reads a calibration file; on failure fills error and changes nothing.
        The file's path is then stored in the settings: see isPathSaved(). */
    bool loadFile (const juce::File& file, juce::String& error);

    /** False when the last loaded file's path could not be written to the settings, so that the
        file will not be reloaded at the next start. */
    bool isPathSaved() const;

    /** Reloads the file named in the settings; forgets that path when the file no longer loads, but
        keeps it when the file is missing (see getMissingFilePath()). */
    void loadSaved();

    /** The saved calibration file that loadSaved() did not find: its correction is not applied now and
        will be at the next start that finds the file. Empty when nothing is missing; a successful
        loadFile() or clear() empties it. */
    juce::String getMissingFilePath() const;

    /** Drops the loaded correction and forgets the saved path. */
    void clear();

    bool hasData() const;
    juce::String getFileName() const;
    juce::String getSummary() const;
    float getSensitivity() const;
    bool hasSensitivity() const;

    /** Correction in dB at a frequency: log-frequency interpolation, held at both ends. */
    float gainAt (float freqHz) const;

    /** Adds the correction to a spectrum of N/2 + 1 bins from 0 Hz to sampleRate / 2. */
    void applyToSpectrum (std::vector<float>& spectrumDb, double sampleRate) const;

private:
    float gainAtLocked (float freqHz) const;

    mutable std::mutex mutex;
    std::vector<float> freqs;
    std::vector<float> gains;
    juce::String path;
    juce::String summary;
    juce::String missingPath;
    float sensitivity = 0.0f;
    bool sensitivityPresent = false;
    std::atomic<bool> pathSaved{true};

    JUCE_DECLARE_NON_COPYABLE (MicCalibration)
};
