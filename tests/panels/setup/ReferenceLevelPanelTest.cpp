/*
 * Tests the reference level screen: microphone calibration, input level advice, the pink noise
 * reference signal and the microphone's correction file. The tests click controls or feed constant
 * samples to the panel's audio callback, then compare label texts. ReferenceLevels and
 * MicCalibration are shared singletons, and the settings are also stored on disk, so the fixture
 * puts them back to defaults before and after each test. Measured levels reach the input labels
 * when timerCallback runs, so samples are fed first, the timer runs next and the labels are read
 * last.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "engine/ShownText.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

#include <cmath>
#include <sys/stat.h>

using tzo::test::findById;

namespace
{
// Turns a level into the sample value that has it: -20 dBFS gives 0.1, +60 gives 1000. For a
// constant input the RMS and the peak are both this value, so both meters read the same.
float amplitudeFor (float dbfs)
{
    return std::pow (10.0f, dbfs / 20.0f);
}

// The panel is held by pointer so that it can be built after the settings are reset, and built
// again inside a test. It refers to the engine, which therefore has to outlive it.
// calibrationCalls keeps each offset and calibrated flag the panel reports.
struct ReferenceFixture : public ::testing::Test
{
    AudioEngine engine;
    std::unique_ptr<ReferenceLevelPanel> panel;
    tzo::test::EngineTestDevice device{48000.0, 512};
    std::vector<std::pair<float, bool>> calibrationCalls;

    // The defaults have to be in place before the panel is built, since it takes its first labels
    // from these settings.
    void SetUp() override
    {
        auto& levels = ReferenceLevels::instance();
        levels.resetToDefaults();
        levels.save();
        MicCalibration::instance().clear();

        panel = std::make_unique<ReferenceLevelPanel> (engine);
        panel->setBounds (0, 0, 1100, 640);
        panel->onCalibrationChanged = [this] (float o, bool c) { calibrationCalls.push_back ({o, c}); };
    }

    // The panel goes first, so that it no longer uses the singletons while they are reset. The
    // save leaves the defaults on disk for the next test.
    void TearDown() override
    {
        panel.reset();
        ReferenceLevels::instance().resetToDefaults();
        ReferenceLevels::instance().save();
        MicCalibration::instance().clear();
    }

    template <typename T = juce::TextButton> T& get (const juce::String& id)
    {
        auto* c = findById<T> (*panel, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    juce::String text (const juce::String& id) { return get<juce::Label> (id).getText(); }

    void click (const juce::String& id) { tzo::test::click (get (id)); }

    /** Starts the monitor and feeds half a second of a constant input at the given level. */
    void monitorInputAt (float dbfs)
    {
        // The button toggles: a click while the monitor runs would stop it, so later calls in the
        // same test must not click again.
        if (!panel->isMicMonitorOn())
            click ("micMonitorButton");
        panel->audioDeviceAboutToStart (&device);
        tzo::test::feedConstantInputs (*panel, {amplitudeFor (dbfs)}, 24000);
        panel->timerCallback();
    }
};

juce::File writeTextFile (const juce::String& name, const juce::String& content)
{
    auto f = tzo::test::temporaryHome().getChildFile (name);
    f.replaceWithText (content);
    return f;
}
} // namespace

TEST (ReferenceGain, FollowsThePinkNoiseLevel)
{
    // The gain is 10^((wanted - noise) / 20): -20 against -15 is -5 dB, or 0.5623. -115 against
    // -15 needs -100 dB, which gives exactly 0, while -114.9 still gives about 0.00001.
    EXPECT_NEAR (ReferenceLevelPanel::referenceGainFor (-20.0, -15.0f), 0.5623f, 1e-4f);
    EXPECT_NEAR (ReferenceLevelPanel::referenceGainFor (-20.0, -14.146f), 0.5097f, 1e-4f);
    EXPECT_EQ (ReferenceLevelPanel::referenceGainFor (-115.0, -15.0f), 0.0f);
    EXPECT_GT (ReferenceLevelPanel::referenceGainFor (-114.9, -15.0f), 0.0f);
}

TEST_F (ReferenceFixture, RestingScreen)
{
    EXPECT_EQ (text ("inputLevelLabel"), "Input: -- dBFS");
    EXPECT_EQ (text ("calibrationLabel"), "Not calibrated -- SPL readings stay raw dBFS.");
    EXPECT_FALSE (get ("removeCalFileButton").isEnabled());
    EXPECT_EQ (get ("playButton").getButtonText(), "Play Reference Signal");
    EXPECT_EQ (get ("micMonitorButton").getButtonText(), "Start Mic Monitor");
    EXPECT_EQ (get ("calibrateButton").getButtonText(), "Calibrate Mic");

    // Until the first timer tick the labels hold their initial text; the tick adds the state of
    // the monitor and of the signal.
    panel->timerCallback();
    EXPECT_EQ (text ("inputLevelLabel"), "Input: -- dBFS   (monitor stopped)");
    EXPECT_EQ (text ("referenceStatusLabel"), "Reference signal stopped.");
    EXPECT_TRUE (text ("inputAdviceLabel").startsWith ("Start the mic monitor, play the reference signal"));
    EXPECT_FALSE (panel->isCallbackActive());
}

TEST_F (ReferenceFixture, CalibrationAgainstACalibrator)
{
    click ("calibrateButton");
    EXPECT_EQ (text ("statusLabel"), "Start the mic monitor before calibrating.");

    monitorInputAt (-90.0f);
    click ("calibrateButton");
    EXPECT_EQ (text ("statusLabel"), "Input too quiet to calibrate -- check the microphone and its gain.");
    EXPECT_TRUE (calibrationCalls.empty());

    // The offset is the calibrator level minus the measured one: 94 - (-30) = 124 dB. Added to
    // later readings it turns dBFS into dB SPL, so the same -30 dBFS input then shows as 94.0.
    monitorInputAt (-30.0f);
    click ("calibrateButton");
    auto& levels = ReferenceLevels::instance();
    EXPECT_NEAR (levels.micCalOffset.load(), 124.0f, 0.01f);
    EXPECT_TRUE (levels.micCalibrated.load());
    EXPECT_EQ (text ("calibrationLabel"), "Calibrated:   offset +124.0 dB      0 dBFS = 124.0 dB SPL");
    EXPECT_EQ (text ("statusLabel"), "Microphone calibrated against a 94.0 dB SPL reference.");
    ASSERT_EQ (calibrationCalls.size(), 1u);
    EXPECT_NEAR (calibrationCalls[0].first, 124.0f, 0.01f);
    EXPECT_TRUE (calibrationCalls[0].second);

    panel->timerCallback();
    EXPECT_EQ (text ("inputLevelLabel"), "Input: -30.0 dBFS    peak -30.0 dBFS    =  94.0 dB SPL");

    // Other calibrator levels; a negative offset has no "+", and clipping does not block a calibration.
    struct Case
    {
        double calibrator;
        float level;
        const char* label;
    };
    // 114 - (-30) = 144, and 50 - 60 = -10. The second input has an amplitude of 1000, far above
    // full scale, to reach a negative offset.
    for (auto c : {Case{114.0, -30.0f, "Calibrated:   offset +144.0 dB      0 dBFS = 144.0 dB SPL"},
                   Case{50.0, 60.0f, "Calibrated:   offset -10.0 dB      0 dBFS = -10.0 dB SPL"}})
    {
        get<juce::Slider> ("calibratorSlider").setValue (c.calibrator, juce::sendNotificationSync);
        monitorInputAt (c.level);
        click ("calibrateButton");
        EXPECT_EQ (text ("calibrationLabel"), c.label);
    }
    EXPECT_EQ (calibrationCalls.size(), 3u);

    click ("clearCalButton");
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    EXPECT_EQ (calibrationCalls.back(), std::make_pair (0.0f, false));
    EXPECT_EQ (text ("statusLabel"), "Microphone calibration cleared -- readings are raw dBFS again.");
}

TEST_F (ReferenceFixture, CalibratorChoiceAndSliderStayInStep)
{
    auto& slider = get<juce::Slider> ("calibratorSlider");
    auto& combo = get<juce::ComboBox> ("calibratorCombo");
    EXPECT_EQ (combo.getSelectedId(), 1);

    struct Case
    {
        double value;
        int item;
    };
    // Item 1 stands for 94, item 2 for 114 and item 3 for other levels. The match is not rounded
    // to the nearest choice: 114.5 already selects item 3.
    for (auto c : {Case{114.0, 2}, Case{114.5, 3}, Case{94.0, 1}})
    {
        slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (combo.getSelectedId(), c.item) << c.value;
        EXPECT_FLOAT_EQ (ReferenceLevels::instance().micRefSPL.load(), (float) c.value);
    }

    combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (slider.getValue(), 114.0);
    slider.setValue (100.0, juce::sendNotificationSync);
    combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (slider.getValue(), 100.0);
}

TEST_F (ReferenceFixture, InputAdviceAndClipIndication)
{
    struct Case
    {
        float level;
        const char* advice;
    };
    // The target input level is -18 dBFS here: -20 is 2 dB below it and -10 is 8 dB above. 1.5 dB
    // off on either side, as -19.5 and -16.5 are, still counts as on target. At -85 the advice is
    // to check the signal path, not to add 67 dB of gain.
    const Case cases[] = {
        {-20.0f, "Raise the input gain by 2.0 dB to reach the target input level."},
        {-19.5f, "Input level is on target."},
        {-16.5f, "Input level is on target."},
        {-10.0f, "Lower the input gain by 8.0 dB to reach the target input level."},
        {-85.0f, "No usable input signal -- check the microphone, its cable and phantom power."},
    };
    for (const auto& c : cases)
    {
        monitorInputAt (c.level);
        EXPECT_EQ (text ("inputAdviceLabel"), c.advice) << c.level;
        EXPECT_FALSE (panel->isInputClipped());
    }

    // One sample at 0.999 sets CLIP, which stays until the monitor stops.
    std::vector<float> block (480, 0.01f);
    block[100] = 0.999f;
    const float* ins[] = {block.data()};
    // The block goes straight into the running monitor. The monitorInputAt call after it starts
    // the device again and feeds half a second of unclipped input, and CLIP has to outlive both.
    panel->audioDeviceIOCallbackWithContext (ins, 1, nullptr, 0, 480, {});
    monitorInputAt (-30.0f);
    EXPECT_TRUE (panel->isInputClipped());
    EXPECT_TRUE (text ("inputLevelLabel").endsWith ("    CLIP"));
    EXPECT_EQ (text ("inputAdviceLabel"),
               "Input is clipping -- lower the interface's input gain, then restart the monitor.");

    // With no reference signal playing, stopping the monitor also gives up the audio callback, and
    // both meters return to their floor of -120 dB.
    click ("micMonitorButton");
    EXPECT_FALSE (panel->isCallbackActive());
    EXPECT_FALSE (panel->isInputClipped());
    EXPECT_EQ (panel->getInputRmsDb(), -120.0f);
    EXPECT_EQ (panel->getInputPeakDb(), -120.0f);
}

TEST_F (ReferenceFixture, PeakHoldFallsHalfADecibelPerBlock)
{
    monitorInputAt (-6.0f);
    EXPECT_NEAR (panel->getInputPeakDb(), -6.0f, 0.01f);
    // 0.001 is -60 dB, far below the held peak, so each of the four blocks lets the peak fall by
    // 0.5 dB: -6 - 4 x 0.5 = -8.
    std::vector<float> quiet (64, 0.001f);
    const float* ins[] = {quiet.data()};
    for (int i = 0; i < 4; ++i)
        panel->audioDeviceIOCallbackWithContext (ins, 1, nullptr, 0, 64, {});
    EXPECT_NEAR (panel->getInputPeakDb(), -8.0f, 0.01f);
}

TEST_F (ReferenceFixture, ReferenceSignalBorrowsTheEngineAndGivesItBack)
{
    // Both flags are set first, so that switching them off for playback and back on afterwards can
    // be seen. The gain is worked out from the noise level alone, so filters in the path would
    // change the level that is played.
    engine.eqEnabled = true;
    engine.xoverEnabled = true;
    get<juce::Slider> ("outputRefSlider").setValue (-26.0, juce::sendNotificationSync);

    click ("playButton");
    EXPECT_TRUE (panel->isReferenceSignalOn());
    EXPECT_TRUE (panel->isCallbackActive());
    EXPECT_EQ (get ("playButton").getButtonText(), "Stop");
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.source.load(), 1);
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_FALSE (engine.xoverEnabled.load());
    EXPECT_NEAR (engine.outputGain.load(),
                 ReferenceLevelPanel::referenceGainFor (-26.0, AudioEngine::pinkNoiseRmsDb()), 1e-6f);

    // The level follows the slider while playing.
    get<juce::Slider> ("outputRefSlider").setValue (-10.0, juce::sendNotificationSync);
    EXPECT_NEAR (engine.outputGain.load(),
                 ReferenceLevelPanel::referenceGainFor (-10.0, AudioEngine::pinkNoiseRmsDb()), 1e-6f);
    EXPECT_FLOAT_EQ (ReferenceLevels::instance().outputRefDBFS.load(), -10.0f);

    panel->timerCallback();
    EXPECT_EQ (
        text ("referenceStatusLabel"),
        "Playing pink noise at -10.0 dBFS.\nMicrophone is not calibrated -- calibrate it on the right to "
        "compare against the target SPL.");

    // Reset while playing applies the default level to the engine as well.
    click ("resetButton");
    // The reset goes back to -20 dBFS without stopping the signal: the single play click further
    // down is what stops it. It also drops the calibration and reports that to the listener.
    EXPECT_EQ (get<juce::Slider> ("outputRefSlider").getValue(), -20.0);
    EXPECT_NEAR (engine.outputGain.load(),
                 ReferenceLevelPanel::referenceGainFor (-20.0, AudioEngine::pinkNoiseRmsDb()), 1e-6f);
    EXPECT_EQ (text ("statusLabel"), "Reset to defaults.");
    EXPECT_EQ (calibrationCalls.back(), std::make_pair (0.0f, false));

    // Stopping the reference while the monitor runs keeps the callback; leaving the screen stops both.
    click ("micMonitorButton");
    click ("playButton");
    EXPECT_FALSE (engine.playing.load());
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_TRUE (engine.xoverEnabled.load());
    EXPECT_TRUE (panel->isCallbackActive());

    click ("playButton");
    panel->deactivate();
    EXPECT_FALSE (panel->isReferenceSignalOn());
    EXPECT_FALSE (panel->isMicMonitorOn());
    EXPECT_FALSE (panel->isCallbackActive());
    EXPECT_FALSE (engine.playing.load());
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_EQ (get ("micMonitorButton").getButtonText(), "Start Mic Monitor");
}

TEST_F (ReferenceFixture, SplAdviceWhileCalibrated)
{
    auto& levels = ReferenceLevels::instance();
    levels.micCalibrated = true;
    levels.micCalOffset = 110.0f;
    click ("playButton");

    struct Case
    {
        float level;
        const char* ending;
    };
    // Target 85 dB SPL; the measured SPL is 110 + the input level.
    for (auto c : {Case{-25.0f, "On target -- note this head unit volume setting."},
                   Case{-26.0f, "On target -- note this head unit volume setting."},
                   Case{-30.0f, "Raise the head unit volume by 5.0 dB."},
                   Case{-20.0f, "Lower the head unit volume by 5.0 dB."}})
    {
        // -25 gives 85 and is on target, -26 gives 84 and is still close enough, -30 gives 80 and
        // asks for 5 dB more, and -20 gives 90 and asks for 5 dB less.
        monitorInputAt (c.level);
        auto t = text ("referenceStatusLabel");
        EXPECT_TRUE (t.startsWith ("Playing at -20.0 dBFS   ->   measured ")) << t;
        EXPECT_TRUE (t.endsWith (c.ending)) << t;
    }
}

TEST_F (ReferenceFixture, CalibrationFileLoadsAndBadFilesKeepTheOldOne)
{
    // The quoted first line is a header, from which the sensitivity of -1.378 dB is taken for the
    // label. The four rows below it hold frequency and dB, and give the range of 20 Hz to 20 kHz.
    auto good = writeTextFile ("umik.txt", "\"Sens Factor =-1.378dB, SERNO: 7000000\"\n"
                                           "20 1.5\n1000 0\n10000 -2\n20000 -6\n");
    panel->loadCalibrationFile (good);
    EXPECT_EQ (text ("statusLabel"), juce::String::fromUTF8 ("마이크 보정 파일을 적용했습니다: umik.txt"));
    const auto loadedLabel = text ("calFileLabel");
    EXPECT_TRUE (loadedLabel.startsWith ("umik.txt   20Hz ~ 20.0kHz")) << loadedLabel;
    EXPECT_TRUE (loadedLabel.endsWith (juce::String::fromUTF8 ("  ·  감도 -1.378 dB"))) << loadedLabel;
    EXPECT_TRUE (get ("removeCalFileButton").isEnabled());

    // Each row is well formed, but three are too few; the four of the first file are enough.
    const juce::String tooFew = "20 1\n100 0\n1000 0\n";
    // Opening a FIFO for reading blocks while it has no writer, so the loader has to refuse it by
    // its type, or the test would hang.
    auto fifo = tzo::test::temporaryHome().getChildFile ("cal.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto large = tzo::test::temporaryHome().getChildFile ("large.txt");
    {
        // The inner scope flushes and closes the stream before the file is loaded. 838861 lines of
        // 5 bytes make 4194305 bytes, one more than 4 MiB.
        juce::FileOutputStream out (large);
        juce::MemoryBlock line ("20 1\n", 5);
        for (int i = 0; i < (4 * 1024 * 1024) / 5 + 1; ++i)
            out.write (line.getData(), line.getSize());
    }
    struct Case
    {
        juce::File file;
        juce::String error;
    };
    const Case cases[] = {
        {tzo::test::temporaryHome().getChildFile ("missing.txt"),
         juce::String::fromUTF8 ("파일을 찾을 수 없습니다.")},
        {fifo,
         juce::String::fromUTF8 ("일반 파일이 아닙니다 (FIFO나 장치 파일 등). 마이크 보정 파일을 고르세요.")},
        {large, juce::String::fromUTF8 ("보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.")},
        {writeTextFile ("short.txt", tooFew),
         juce::String::fromUTF8 (
             "보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.")},
        {writeTextFile ("words.txt", "frequency response\nnot numbers at all\n"),
         juce::String::fromUTF8 (
             "보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.")},
    };
    // A bad file may change the status text alone: the label, the loaded data and the stored path
    // still belong to the first file.
    for (const auto& c : cases)
    {
        panel->loadCalibrationFile (c.file);
        EXPECT_EQ (text ("statusLabel"), c.error) << c.file.getFileName();
        EXPECT_EQ (text ("calFileLabel"), loadedLabel) << c.file.getFileName();
        EXPECT_TRUE (MicCalibration::instance().hasData());
        EXPECT_EQ (ReferenceLevels::instance().getMicCalPath(), good.getFullPathName());
    }

    click ("removeCalFileButton");
    EXPECT_FALSE (MicCalibration::instance().hasData());
    EXPECT_FALSE (get ("removeCalFileButton").isEnabled());
    EXPECT_TRUE (text ("calFileLabel").startsWith (juce::String::fromUTF8 ("없음 -- ")));
    EXPECT_TRUE (ReferenceLevels::instance().getMicCalPath().isEmpty());
}

// The settings may hold a calibration path of any length (a damaged or edited file): the screen names a
// missing one up to a bound, and keeps the whole path for the next start.
TEST_F (ReferenceFixture, AMissingCalibrationFileIsNamedUpToABound)
{
    // 32768 repeats of "d/" make 65536 characters. Nothing is created on disk, so the path counts
    // as missing.
    const auto path = tzo::test::temporaryHome()
                          .getChildFile ("gone")
                          .getChildFile (juce::String::repeatedString ("d/", 32 * 1024) + "umik.txt")
                          .getFullPathName();
    ReferenceLevels::instance().setMicCalPath (path);
    MicCalibration::instance().loadSaved();
    ASSERT_EQ (MicCalibration::instance().getMissingFilePath(), path);

    // The label is filled while the panel is built, so a new panel is made after loadSaved has
    // noted the missing file.
    panel = std::make_unique<ReferenceLevelPanel> (engine);
    const auto shown = text ("calFileLabel");
    const auto lead = juce::String::fromUTF8 (
        "보정 파일이 없어 적용하지 않았습니다 (다음 시작 때 파일이 있으면 다시 적용): ");
    EXPECT_EQ (shown, lead + ShownText::of (path));
    EXPECT_LE (shown.length(), lead.length() + ShownText::maxChars);
    // Removing stays possible although no data is loaded, so that the stored path can still be
    // dropped.
    EXPECT_TRUE (get ("removeCalFileButton").isEnabled());
    EXPECT_EQ (ReferenceLevels::instance().getMicCalPath(), path) << "the setting keeps it whole";
}

TEST_F (ReferenceFixture, SettingsThatFailToSaveAreNotReportedAsSaved)
{
    // A folder where the settings file should be: every write fails.
    auto settingsFile = ReferenceLevels::defaultSettingsFile();
    ASSERT_TRUE (settingsFile.deleteFile());
    // The child keeps the folder from being empty: juce::File::deleteFile can remove an empty
    // folder, which would clear the way for a save.
    ASSERT_TRUE (settingsFile.getChildFile ("keep").create().wasOk());

    const juce::String failed =
        "Could not save the settings -- check that the settings folder exists and is writable.";
    // The slider, the reset and the calibration each save at once, and each has to show the
    // failure in place of its own success text.
    get<juce::Slider> ("targetSplSlider").setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (text ("statusLabel"), failed);
    click ("resetButton");
    EXPECT_EQ (text ("statusLabel"), failed);
    monitorInputAt (-30.0f);
    click ("calibrateButton");
    EXPECT_EQ (text ("statusLabel"), failed);
    EXPECT_TRUE (text ("calibrationLabel").startsWith ("Calibrated:"))
        << "the calibration itself still applies";

    // A calibration file still applies, but the screen says it will not come back at the next start.
    auto calFile = writeTextFile ("unsaved.txt", "20 1.5\n1000 0\n10000 -2\n20000 -6\n");
    // Here the failure text follows the message about the loaded file, hence endsWith. The data is
    // in use in memory, while isPathSaved tells that its path did not reach the disk.
    panel->loadCalibrationFile (calFile);
    EXPECT_TRUE (MicCalibration::instance().hasData());
    EXPECT_FALSE (MicCalibration::instance().isPathSaved());
    EXPECT_TRUE (text ("statusLabel").endsWith (failed)) << text ("statusLabel");

    // Once the file can be written again the next change saves and says so.
    ASSERT_TRUE (settingsFile.deleteRecursively());
    // A slider sends nothing when its value stays the same, so this one differs from the default
    // of 85.
    get<juce::Slider> ("targetSplSlider").setValue (88.0, juce::sendNotificationSync);
    EXPECT_EQ (text ("statusLabel"), "Values are saved automatically and restored on the next start.");
    EXPECT_TRUE (settingsFile.existsAsFile());
}
