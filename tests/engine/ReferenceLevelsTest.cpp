#include <gtest/gtest.h>

#include "engine/ReferenceLevels.h"
#include "tests/TestSupport.h"

namespace
{
juce::File freshSettingsFile (const juce::String& name)
{
    auto folder = tzo::test::temporaryHome().getChildFile ("settings-tests");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    return file;
}

void writeSettings (const juce::File& file, const juce::StringPairArray& values)
{
    juce::XmlElement doc ("PROPERTIES");
    for (auto& key : values.getAllKeys())
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", values[key]);
    }
    ASSERT_TRUE (doc.writeTo (file));
}
} // namespace

TEST (ReferenceLevels, LivesInTheXdgConfigFolder)
{
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("TZO/TZO Reference Levels.settings");
    EXPECT_EQ (ReferenceLevels::defaultSettingsFile(), expected);
    EXPECT_EQ (ReferenceLevels::instance().properties->getFile(), expected);
}

TEST (ReferenceLevels, DefaultsWithoutAFile)
{
    ReferenceLevels levels (freshSettingsFile ("none.settings"));
    EXPECT_EQ (levels.outputRefDBFS.load(), -20.0f);
    EXPECT_EQ (levels.targetSPL.load(), 85.0f);
    EXPECT_EQ (levels.micRefSPL.load(), 94.0f);
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_EQ (levels.inputTargetDBFS.load(), -18.0f);
    EXPECT_TRUE (levels.getMicCalPath().isEmpty());
}

TEST (ReferenceLevels, ValuesAreClampedOnLoad)
{
    struct Case
    {
        const char* key;
        const char* stored;
        std::atomic<float> ReferenceLevels::*member;
        float expected;
    };
    const Case cases[] = {
        {"outputRefDBFS", "5", &ReferenceLevels::outputRefDBFS, 0.0f},
        {"outputRefDBFS", "-75", &ReferenceLevels::outputRefDBFS, -60.0f},
        {"inputTargetDBFS", "-1", &ReferenceLevels::inputTargetDBFS, -3.0f},
        {"inputTargetDBFS", "-70", &ReferenceLevels::inputTargetDBFS, -60.0f},
        {"targetSPL", "not a number", &ReferenceLevels::targetSPL, 50.0f},
        {"targetSPL", "120", &ReferenceLevels::targetSPL, 110.0f},
        {"micRefSPL", "140", &ReferenceLevels::micRefSPL, 130.0f},
        {"micRefSPL", "114", &ReferenceLevels::micRefSPL, 114.0f},
        {"micCalOffset", "250", &ReferenceLevels::micCalOffset, 200.0f},
        {"micCalOffset", "-61", &ReferenceLevels::micCalOffset, -60.0f},
    };
    for (const auto& c : cases)
    {
        auto file = freshSettingsFile ("clamp.settings");
        juce::StringPairArray values;
        values.set (c.key, c.stored);
        writeSettings (file, values);
        ReferenceLevels levels (file);
        EXPECT_EQ ((levels.*c.member).load(), c.expected) << c.key << " = " << c.stored;
    }
}

TEST (ReferenceLevels, SavesValuesAndTheCalibrationPath)
{
    auto file = freshSettingsFile ("save.settings");
    {
        ReferenceLevels levels (file);
        levels.targetSPL = 120.0f; // not clamped on store
        levels.micCalibrated = true;
        EXPECT_TRUE (levels.save());
        EXPECT_TRUE (levels.setMicCalPath ("/data/umik.txt"));
    }
    {
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        ReferenceLevels levels (file);
        EXPECT_EQ (levels.targetSPL.load(), 110.0f);
        EXPECT_TRUE (levels.micCalibrated.load());
        EXPECT_EQ (levels.getMicCalPath(), "/data/umik.txt");

        EXPECT_TRUE (levels.setMicCalPath ({}));
        levels.resetToDefaults();
        EXPECT_TRUE (levels.save());
    }
    ReferenceLevels reloaded (file);
    EXPECT_FALSE (reloaded.properties->containsKey ("micCalPath"));
    EXPECT_EQ (reloaded.targetSPL.load(), 85.0f);
    EXPECT_FALSE (reloaded.micCalibrated.load());
    for (auto key :
         {"outputRefDBFS", "targetSPL", "micRefSPL", "micCalOffset", "micCalibrated", "inputTargetDBFS"})
        EXPECT_TRUE (reloaded.properties->containsKey (key)) << key;
}

TEST (ReferenceLevels, AFailedWriteIsReportedAsSuch)
{
    // The settings folder cannot be created: its parent is a regular file.
    auto blocker = tzo::test::temporaryHome().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ReferenceLevels levels (blocker.getChildFile ("TZO/levels.settings"));
    levels.targetSPL = 90.0f;
    EXPECT_FALSE (levels.save());
    EXPECT_FALSE (levels.setMicCalPath ("/data/umik.txt"));
}
