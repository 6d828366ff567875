/*
 * Exercises how a SimScene is read from JSON text, from files and through an environment variable.
 * Good input is checked field by field, or written back with toJson() and read again to compare
 * the texts. Bad input must return false, put a message in error that points at the cause, and
 * leave the caller's scene as it was. fromFile() is also given paths it must refuse for their
 * kind, size or structure.
 */
#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "tests/TestSupport.h"

#include <cstdlib>
#include <sys/stat.h>

// "colour" in the scene and "name" in a speaker are the unknown keys; they must not make the read
// fail.
TEST (SimScene, ReadsEveryKeyAndIgnoresUnknownOnes)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (
        SimScene::fromJson (R"({"latencySamples": 300, "noiseDb": -65.5, "loopback": true, "colour": "red",
        "input2": "mic", "input2Output": 3, "input2GainDb": -6, "input2DelayMs": 0.5,
        "speakers": [{"output": 2, "delayMs": 1.25, "gainDb": -6, "polarity": -1, "hpHz": 80, "lpHz": 12000,
                      "h2": 0.1, "h3": -0.05, "rt60Ms": 120, "name": "left woofer"},
                     {"output": 0}]})",
                            scene, error))
        << error;

    EXPECT_EQ (scene.latencySamples, 300);
    EXPECT_DOUBLE_EQ (scene.noiseDb, -65.5);
    EXPECT_TRUE (scene.loopback);
    EXPECT_EQ (scene.input2, SimScene::Input2::mic);
    EXPECT_EQ (scene.input2Output, 3);
    EXPECT_DOUBLE_EQ (scene.input2GainDb, -6.0);
    EXPECT_DOUBLE_EQ (scene.input2DelayMs, 0.5);
    ASSERT_EQ (scene.speakers.size(), 2u);
    const auto& s = scene.speakers[0];
    EXPECT_EQ (s.output, 2);
    EXPECT_DOUBLE_EQ (s.delayMs, 1.25);
    EXPECT_DOUBLE_EQ (s.gainDb, -6.0);
    EXPECT_EQ (s.polarity, -1);
    EXPECT_DOUBLE_EQ (s.hpHz, 80.0);
    EXPECT_DOUBLE_EQ (s.lpHz, 12000.0);
    EXPECT_DOUBLE_EQ (s.h2, 0.1);
    EXPECT_DOUBLE_EQ (s.h3, -0.05);
    EXPECT_DOUBLE_EQ (s.rt60Ms, 120.0);

    // Missing keys keep their defaults.
    const auto& d = scene.speakers[1];
    // output is the one value this speaker gives. It has no default: a speaker without it is
    // refused, as a row of the next test shows.
    EXPECT_EQ (d.output, 0);
    EXPECT_EQ (d.delayMs, 0.0);
    EXPECT_EQ (d.polarity, 1);
    EXPECT_EQ (d.rt60Ms, 0.0);
}

TEST (SimScene, BadValuesNameTheKeyAndLeaveTheSceneAlone)
{
    struct Case
    {
        const char* json;
        const char* key;
    };
    // Rows cover wrong types, values out of range and a missing required key. Indices in a path
    // count from zero, so speakers[1].hpHz belongs to the second speaker.
    const Case cases[] = {
        {R"({"noiseDb": "loud"})", "\"noiseDb\""},
        {R"({"noiseDb": 3})", "\"noiseDb\""},
        {R"({"latencySamples": 12.5})", "\"latencySamples\""},
        {R"({"latencySamples": -1})", "\"latencySamples\""},
        {R"({"loopback": 1})", "\"loopback\""},
        {R"({"input2": "tap"})", "\"input2\""},
        {R"({"speakers": {"output": 0}})", "\"speakers\""},
        {R"({"speakers": [{"output": 0}, 5]})", "\"speakers[1]\""},
        {R"({"speakers": [{"delayMs": 1}]})", "\"speakers[0].output\""},
        {R"({"speakers": [{"output": 16}]})", "\"speakers[0].output\""},
        {R"({"speakers": [{"output": 0, "polarity": 0}]})", "\"speakers[0].polarity\""},
        {R"({"speakers": [{"output": 0}, {"output": 1, "hpHz": -80}]})", "\"speakers[1].hpHz\""},
        {R"({"speakers": [{"output": 0, "rt60Ms": "long"}]})", "\"speakers[0].rt60Ms\""},
        {R"({"speakers": [{"output": 0, "delayMs": true}]})", "\"speakers[0].delayMs\""},
        {R"({"speakers": [{"output": 0, "peaks": 3}]})", "\"speakers[0].peaks\""},
        {R"({"speakers": [{"output": 0, "peaks": [{"hz": 100}, 4]}]})", "\"speakers[0].peaks[1]\""},
        {R"({"speakers": [{"output": 0, "peaks": [{"hz": 0}]}]})", "\"speakers[0].peaks[0].hz\""},
        {R"({"speakers": [{"output": 0, "peaks": [{"q": 0}]}]})", "\"speakers[0].peaks[0].q\""},
    };

    for (const auto& c : cases)
    {
        // Starting from a filled scene exposes a partial write: if the valid first speaker of a
        // row were stored before the second one failed, the text would no longer match the default
        // car.
        auto scene = SimScene::defaultCar();
        juce::String error;
        EXPECT_FALSE (SimScene::fromJson (c.json, scene, error)) << c.json;
        // The quotes are part of the expected key, so "speakers" does not match a message about
        // "speakers[0].output".
        EXPECT_TRUE (error.contains (c.key)) << c.json << " -> " << error;
        EXPECT_EQ (scene.toJson(), SimScene::defaultCar().toJson()) << c.json;
    }

    SimScene scene;
    juce::String error;
    EXPECT_FALSE (SimScene::fromJson ("{\"noiseDb\": -70,", scene, error));
    EXPECT_TRUE (error.contains ("JSON")) << error;
    // This is well-formed JSON, but the top level has to be an object.
    EXPECT_FALSE (SimScene::fromJson ("[1, 2]", scene, error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (SimScene, DefaultCarHasSeveralSpeakersWithDifferentDelaysAndSurvivesJson)
{
    auto car = SimScene::defaultCar();
    ASSERT_GE (car.speakers.size(), 3u);
    std::set<double> delays;
    for (const auto& s : car.speakers)
        delays.insert (s.delayMs);
    // A set drops equal values, so matching sizes mean that no two speakers share a delay.
    EXPECT_EQ (delays.size(), car.speakers.size());

    SimScene back;
    juce::String error;
    ASSERT_TRUE (SimScene::fromJson (car.toJson(), back, error)) << error;
    EXPECT_EQ (back.toJson(), car.toJson());
}

TEST (SimScene, FilesAndTheEnvironment)
{
    auto dir = tzo::test::temporaryHome().getChildFile ("scenes");
    dir.createDirectory();
    juce::String error;
    SimScene scene;

    auto good = dir.getChildFile ("car.json");
    ASSERT_TRUE (
        good.replaceWithText (R"({"latencySamples": 128, "speakers": [{"output": 1, "delayMs": 2}]})"));
    ASSERT_TRUE (SimScene::fromFile (good, scene, error)) << error;
    EXPECT_EQ (scene.latencySamples, 128);

    auto bad = dir.getChildFile ("bad.json");
    ASSERT_TRUE (bad.replaceWithText (R"({"speakers": [{"output": 1, "gainDb": "x"}]})"));
    EXPECT_FALSE (SimScene::fromFile (bad, scene, error));
    // The message has to name the file as well as the key path inside it.
    EXPECT_TRUE (error.contains ("bad.json") && error.contains ("speakers[0].gainDb")) << error;

    EXPECT_FALSE (SimScene::fromFile (dir.getChildFile ("missing.json"), scene, error));
    EXPECT_TRUE (error.contains ("missing.json")) << error;

    auto big = dir.getChildFile ("big.json");
    // The padding alone fills the limit and the JSON around it adds 11 bytes. Unknown keys are
    // ignored, so size is the only ground for refusing this file.
    ASSERT_TRUE (big.replaceWithText (
        "{\"pad\": \"" + juce::String::repeatedString ("x", (int) SimScene::maxFileBytes) + "\"}"));
    EXPECT_FALSE (SimScene::fromFile (big, scene, error));
    EXPECT_TRUE (error.contains ("1 MiB")) << error;

    // A FIFO reports size 0 and would block or never end: it is refused without being read.
    auto fifo = dir.getChildFile ("fifo.json");
    // mkfifo fails if the path already exists, so the folder must not hold a fifo.json from an
    // earlier run.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (SimScene::fromFile (fifo, scene, error));
    EXPECT_TRUE (error.contains ("regular file")) << error;

    // The variable belongs to the whole process, so its old value is put back for later tests. The
    // checks up to there are EXPECT, not ASSERT, because an early return would skip the restore.
    const auto previous = juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {});
    setenv (SimScene::environmentVariable, good.getFullPathName().toRawUTF8(), 1);
    EXPECT_TRUE (SimScene::fromEnvironment (scene, error)) << error;
    EXPECT_EQ (scene.latencySamples, 128);
    setenv (SimScene::environmentVariable, "", 1);
    EXPECT_TRUE (SimScene::fromEnvironment (scene, error));
    EXPECT_EQ (scene.toJson(), SimScene::defaultCar().toJson());
    // An unset variable and an empty one both read as empty here, so either ends up unset.
    if (previous.isNotEmpty())
        setenv (SimScene::environmentVariable, previous.toRawUTF8(), 1);
    else
        unsetenv (SimScene::environmentVariable);
}

TEST (SimScene, PeaksOfASpeakerSurviveJson)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (SimScene::fromJson (
        R"({"speakers": [{"output": 0, "peaks": [{"hz": 250, "gainDb": 6, "q": 4}, {"hz": 3150, "gainDb": -4.5}]},
                         {"output": 1}]})",
        scene, error))
        << error;
    ASSERT_EQ (scene.speakers[0].peaks.size(), 2u);
    EXPECT_DOUBLE_EQ (scene.speakers[0].peaks[0].hz, 250.0);
    EXPECT_DOUBLE_EQ (scene.speakers[0].peaks[0].gainDb, 6.0);
    EXPECT_DOUBLE_EQ (scene.speakers[0].peaks[0].q, 4.0);
    EXPECT_DOUBLE_EQ (scene.speakers[0].peaks[1].q, 1.0); // default
    EXPECT_TRUE (scene.speakers[1].peaks.empty());

    SimScene back;
    ASSERT_TRUE (SimScene::fromJson (scene.toJson(), back, error)) << error;
    EXPECT_EQ (back.toJson(), scene.toJson());
    // The texts would also be equal if toJson() left the peaks out, so one value is checked
    // directly.
    EXPECT_DOUBLE_EQ (back.speakers[0].peaks[1].gainDb, -4.5);
}

TEST (SimScene, HostileFilesFailWithAMessageAndLeaveTheSceneAlone)
{
    const juce::File fixtures (TZO_SOURCE_DIR "/tests/fixtures/scene");
    // The file is deleted when this object goes out of scope, so it has to live until the loop is
    // done.
    const juce::TemporaryFile manyNames (".json");
    juce::StringArray names;
    // The names k0 to k49999 all differ, 50 times the allowed 1000. The text comes to 638890
    // bytes, below the 1 MiB limit, so it is refused for its names and not for its size.
    for (int i = 0; i < 50000; ++i)
        names.add ("\"k" + juce::String (i) + "\": 0");
    manyNames.getFile().replaceWithText ("{" + names.joinIntoString (", ") + "}");
    struct Case
    {
        juce::File file;
        const char* mentions;
    };
    // The quoted latency is 2^64 + 256: cut to 64 bits it would become 256, a plausible value, so
    // it has to be caught before conversion. The row with the fixtures folder itself covers a path
    // that exists but is not a file.
    const Case cases[] = {
        {manyNames.getFile(), "more than 1000 different properties"},
        {fixtures.getChildFile ("deep-nesting.json"), "deeper than 32 levels"},
        {fixtures.getChildFile ("latency-wraps-around.json"), "18446744073709551872"},
        {fixtures.getChildFile ("bad-polarity.json"), "Scene key \"speakers[1].polarity\""},
        {fixtures.getChildFile ("long-exponent.json"), "exponent too large"},
        {fixtures.getChildFile ("exponent-across-nul.json"), "exponent too large"},
        {fixtures.getChildFile ("minus-without-digit.json"), "minus sign on line 1"},
        {fixtures, "folder"},
        {juce::File (TZO_SOURCE_DIR "/tests/fixtures/calibration/bom-only.txt"), "must be a JSON object"},
    };
    for (const auto& c : cases)
    {
        auto scene = SimScene::defaultCar();
        juce::String error;
        EXPECT_FALSE (SimScene::fromFile (c.file, scene, error)) << c.file.getFileName();
        EXPECT_TRUE (error.contains (c.mentions)) << error;
        EXPECT_EQ (scene.toJson(), SimScene::defaultCar().toJson());
    }
}
