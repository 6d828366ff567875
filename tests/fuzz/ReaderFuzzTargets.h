#pragma once

#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "engine/SettingsFileCheck.h"
#include "engine/SimScene.h"
#include "engine/TextDecoding.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

/** What each fuzz target does with one input; the corpus replay test runs the same functions. */
namespace tzo::fuzz
{
/** A scratch folder for the readers that take files, removed with what it holds when the process ends. */
inline juce::File scratchFolder()
{
    struct Folder
    {
        std::string path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("tzo-fuzz-" + juce::String ((int) getpid()))
                               .getFullPathName()
                               .toStdString();
        Folder() { juce::File (path).createDirectory(); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    };
    static const Folder folder;
    return juce::File (folder.path);
}

/** A scene file's bytes, read as the Simulated device reads them. */
inline void readScene (const std::uint8_t* data, size_t size)
{
    SimScene scene;
    juce::String error;
    if (SimScene::fromJson (textFromBytes (data, size), scene, error))
    {
        // What was accepted survives a round trip.
        SimScene again;
        if (!SimScene::fromJson (scene.toJson(), again, error))
            abort();
    }
}

/** A microphone calibration file. */
inline void readCalibration (const std::uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile ("calibration.txt");
    if (!file.replaceWithData (data, size))
        return;
    MicCalibration calibration;
    juce::String error;
    if (calibration.loadFile (file, error))
    {
        std::vector<float> spectrum (513, 0.0f);
        calibration.applyToSpectrum (spectrum, 48000.0);
        calibration.gainAt (1000.0f);
    }
}

/** The settings file: checked, then (when accepted) loaded by the store and saved again. */
inline void readSettings (const std::uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile ("fuzz.settings");
    for (auto& old :
         scratchFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "fuzz.settings*"))
        old.deleteRecursively();
    if (!file.replaceWithData (data, size))
        return;
    ReferenceLevels levels (file);
    levels.targetSPL = 90.0f;
    levels.save();
    // What the store writes is always accepted again.
    if (SettingsFileCheck::checkFile (file).isNotEmpty())
        abort();
}
} // namespace tzo::fuzz
