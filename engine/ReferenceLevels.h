#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <utility>

/** The persisted measurement reference values.

    One process-wide instance (instance()) reads the settings file "TZO Reference Levels.settings"
    in the folder "TZO" of the user's configuration directory ($XDG_CONFIG_HOME, else ~/.config) on
    first use. Screens store new values into the atomics and call save().

    A file that cannot be read is never overwritten: it is moved aside as "... .settings.bad-<time>",
    the store starts from the defaults and getLoadProblem() tells the user where the old file is.
*/
class ReferenceLevels
{
public:
    /** The process-wide store, loaded from defaultSettingsFile() on first use. */
    static ReferenceLevels& instance();

    /** Where the process-wide store keeps its values. */
    static juce::File defaultSettingsFile();

    /** A store backed by the given file (loaded at once). */
    explicit ReferenceLevels (const juce::File& settingsFile);
    ~ReferenceLevels();

    /** Writes the six values and saves the file when anything changed; false when the write failed, or when
        a pipe or device stands where the file belongs (it is never replaced by a file). */
    bool save();

    /** Stores (or, for an empty path, removes) the calibration file path and saves; false when the
        write failed. */
    bool setMicCalPath (const juce::String& path);
    juce::String getMicCalPath() const;

    /** Stores the defaults into the six values (the caller then saves). */
    void resetToDefaults();

    /** Set when the settings file could not be read at start: a sentence for the user that says
        what happened and where the old file went. Empty otherwise. */
    juce::String getLoadProblem() const { return loadProblem; }

    /** The load problem, once: later calls return an empty string. */
    juce::String takeLoadProblem() { return std::exchange (loadProblem, {}); }

    std::atomic<float> outputRefDBFS{-20.0f};
    std::atomic<float> targetSPL{85.0f};
    std::atomic<float> micRefSPL{94.0f};
    std::atomic<float> micCalOffset{0.0f};
    std::atomic<bool> micCalibrated{false};
    std::atomic<float> inputTargetDBFS{-18.0f};

    std::unique_ptr<juce::PropertiesFile> properties;

private:
    void open (const juce::File& settingsFile);
    void load();

    /** Saves the properties when anything changed; false when the write failed or was refused. */
    bool saveProperties();

    juce::String loadProblem;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLevels)
};
