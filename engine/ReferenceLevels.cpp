#include "engine/ReferenceLevels.h"

#include "engine/NumberText.h"
#include "engine/SettingsFileCheck.h"
#include "engine/SpecialFiles.h"

#include <cmath>
#include <sys/stat.h>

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
    if (!file.containsKey (key))
        return defaultValue;
    const auto stored = NumberText::leadingDouble (file.getValue (key));
    // A number too large or too small for a double, or not a number at all, lies in no range: it is
    // refused like any value outside one. No number at the start reads as zero.
    if (stored.status == NumberText::Status::outOfRange || std::isnan (stored.value))
        return defaultValue;
    return (float) juce::jlimit ((double) low, (double) high, stored.value);
}

/** True when the path names a regular file (through its links). */
bool isRegularFile (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

bool readFlag (juce::PropertiesFile& file, const char* key, bool defaultValue)
{
    if (!file.containsKey (key))
        return defaultValue;
    // An integer too long to fit is still not zero.
    const auto stored = NumberText::leadingInteger (file.getValue (key));
    return stored.status == NumberText::Status::outOfRange || stored.value != 0;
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
    open (settingsFile);
    load();
}

void ReferenceLevels::open (const juce::File& settingsFile)
{
    const auto problem = SettingsFileCheck::checkFile (settingsFile);
    if (problem.isEmpty())
    {
        properties = std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions());
        return;
    }

    // Only a file is moved: a folder, pipe or device put there by someone is no settings of ours to move.
    if (!isRegularFile (settingsFile))
    {
        loadProblem = juce::String::fromUTF8 ("설정 파일을 읽을 수 없어 기본값으로 시작합니다 (") + problem +
                      juce::String::fromUTF8 (").\n일반 파일이 아니라 옮기지 않았으므로 이번 실행의 설정은 "
                                              "저장되지 않습니다:\n") +
                      settingsFile.getFullPathName();
        return;
    }

    // Keep the unreadable file for the user instead of overwriting it with the defaults at the next save.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bad-" + stamp)
                           .getNonexistentSibling (false);

    if (settingsFile.moveFileTo (aside))
    {
        properties = std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions());
        loadProblem = juce::String::fromUTF8 ("설정 파일을 읽을 수 없어 기본값으로 시작합니다 (") + problem +
                      juce::String::fromUTF8 (").\n이전 파일은 다음 위치에 보관했습니다:\n") +
                      aside.getFullPathName();
        return;
    }

    // Neither readable nor movable: work from the defaults and leave the file alone.
    loadProblem = juce::String::fromUTF8 ("설정 파일을 읽을 수 없어 기본값으로 시작합니다 (") + problem +
                  juce::String::fromUTF8 (").\n파일을 옮길 수 없어 이번 실행의 설정은 저장되지 않습니다:\n") +
                  settingsFile.getFullPathName();
}

ReferenceLevels::~ReferenceLevels()
{
    // The properties file saves what is left unsaved as it goes: never over a pipe or device.
    if (properties != nullptr && SpecialFiles::isSpecialFile (properties->getFile()))
        properties->setNeedsToBeSaved (false);
}

bool ReferenceLevels::saveProperties()
{
    // Its save renames a new file over the old one: a pipe or device put there since the start is left as it
    // is, and this save (and the properties file's own later ones) given up.
    if (SpecialFiles::isSpecialFile (properties->getFile()))
    {
        properties->setNeedsToBeSaved (false);
        return false;
    }
    return properties->saveIfNeeded();
}

void ReferenceLevels::load()
{
    if (properties == nullptr)
        return;

    auto& file = *properties;
    outputRefDBFS = readClamped (file, "outputRefDBFS", -20.0f, -60.0f, 0.0f);
    targetSPL = readClamped (file, "targetSPL", 85.0f, 50.0f, 110.0f);
    micRefSPL = readClamped (file, "micRefSPL", 94.0f, 50.0f, 130.0f);
    micCalOffset = readClamped (file, "micCalOffset", 0.0f, -60.0f, 200.0f);
    micCalibrated = readFlag (file, "micCalibrated", false);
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
    return saveProperties();
}

bool ReferenceLevels::setMicCalPath (const juce::String& path)
{
    if (properties == nullptr)
        return false;

    if (path.isNotEmpty())
        properties->setValue ("micCalPath", path);
    else
        properties->removeValue ("micCalPath");
    return saveProperties();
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
