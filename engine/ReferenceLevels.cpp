#include "engine/ReferenceLevels.h"

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TZO Reference Levels";
    options.filenameSuffix = ".settings";
    options.folderName = "TZO";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

float readClamped (juce::PropertiesFile& file, const char* key, float defaultValue, float low, float high)
{
    auto value = (float) file.getDoubleValue (key, (double) defaultValue);
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}
} // namespace

ReferenceLevels& ReferenceLevels::instance()
{
    static ReferenceLevels levels (defaultSettingsFile());
    return levels;
}

juce::File ReferenceLevels::defaultSettingsFile()
{
    auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The XDG rules ignore a relative path.
    auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : juce::File ("~/.config");
    return base.getChildFile ("TZO").getChildFile ("TZO Reference Levels.settings");
}

ReferenceLevels::ReferenceLevels (const juce::File& settingsFile)
{
    properties = std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions());
    load();
}

ReferenceLevels::~ReferenceLevels() = default;

void ReferenceLevels::load()
{
    auto& file = *properties;
    outputRefDBFS = readClamped (file, "outputRefDBFS", -20.0f, -60.0f, 0.0f);
    targetSPL = readClamped (file, "targetSPL", 85.0f, 50.0f, 110.0f);
    micRefSPL = readClamped (file, "micRefSPL", 94.0f, 50.0f, 130.0f);
    micCalOffset = readClamped (file, "micCalOffset", 0.0f, -60.0f, 200.0f);
    micCalibrated = file.getBoolValue ("micCalibrated", false);
    inputTargetDBFS = readClamped (file, "inputTargetDBFS", -18.0f, -60.0f, -3.0f);
}

bool ReferenceLevels::save()
{
    if (properties == nullptr)
        return false;

    properties->setValue ("outputRefDBFS", outputRefDBFS.load());
    properties->setValue ("targetSPL", targetSPL.load());
    properties->setValue ("micRefSPL", micRefSPL.load());
    properties->setValue ("micCalOffset", micCalOffset.load());
    properties->setValue ("micCalibrated", micCalibrated.load());
    properties->setValue ("inputTargetDBFS", inputTargetDBFS.load());
    return properties->saveIfNeeded();
}

bool ReferenceLevels::setMicCalPath (const juce::String& path)
{
    if (properties == nullptr)
        return false;

    if (path.isNotEmpty())
        properties->setValue ("micCalPath", path);
    else
        properties->removeValue ("micCalPath");
    return properties->saveIfNeeded();
}

juce::String ReferenceLevels::getMicCalPath() const
{
    if (properties == nullptr)
        return {};
    return properties->getValue ("micCalPath", {});
}

void ReferenceLevels::resetToDefaults()
{
    outputRefDBFS = -20.0f;
    targetSPL = 85.0f;
    micRefSPL = 94.0f;
    micCalOffset = 0.0f;
    micCalibrated = false;
    inputTargetDBFS = -18.0f;
}
