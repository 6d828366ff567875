#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

/** The persisted measurement reference values.

    One process-wide instance (instance()) reads the settings file "TZO Reference Levels.settings"
    in the folder "TZO" of the user's configuration directory ($XDG_CONFIG_HOME, else ~/.config) on
    first use. Screens store new values into the atomics and call save().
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

    /** Writes the six values and saves the file when anything changed; false when the write failed. */
    bool save();

    /** Stores (or, for an empty path, removes) the calibration file path and saves; false when the
        write failed. */
    bool setMicCalPath (const juce::String& path);
    juce::String getMicCalPath() const;

    /** Stores the defaults into the six values (the caller then saves). */
    void resetToDefaults();

    std::atomic<float> outputRefDBFS{-20.0f};
    std::atomic<float> targetSPL{85.0f};
    std::atomic<float> micRefSPL{94.0f};
    std::atomic<float> micCalOffset{0.0f};
    std::atomic<bool> micCalibrated{false};
    std::atomic<float> inputTargetDBFS{-18.0f};

    std::unique_ptr<juce::PropertiesFile> properties;

private:
    void load();

    JUCE_DECLARE_NON_COPYABLE (ReferenceLevels)
};
