/*
 * Drives the live EQ panel through its controls and members, then compares its state with the
 * engine's. A gain edit passes from the EQ display or a list of corrections into the current gains
 * and, when a channel is chosen, into that channel's stored set. Playback and the transfer view
 * together decide whether the panel holds a use of the shared transfer analyser. Where a result
 * may arrive later, the tests pump messages until it appears or a timeout ends the wait.
 */
#include "panels/response/LiveEQPanel.h"

#include "engine/AudioEngine.h"
#include "tests/SnapshotSupport.h"

#include <gtest/gtest.h>

namespace
{
// Writes a mono 24-bit, 48 kHz file holding a 440 Hz sine whose peak stays at the given level. An
// existing file is deleted first because a FileOutputStream would otherwise append to it. The
// writer owns the stream and is destroyed on return, which completes the file before the caller
// opens it.
juce::File constantWav (const juce::String& name, double seconds, float level)
{
    auto file = tzo::test::artifactsFolder().getChildFile (name);
    file.deleteFile();
    const int n = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> buffer (1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample (
            0, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, n);
    return file;
}

// Builds the full 31-band set from the few bands that differ from 0 dB, so a comparison also
// proves that the other bands are flat.
std::array<float, 31> gainsWith (std::initializer_list<std::pair<int, float>> bands)
{
    std::array<float, 31> g{};
    for (auto [band, dB] : bands)
        g[(size_t) band] = dB;
    return g;
}
} // namespace

TEST (LiveEQPanel, StartsAtAQuarterVolumeWithFlatEqOff)
{
    AudioEngine engine;
    // A start value the panel does not set, so the wait below can tell when the panel's own gain
    // has arrived.
    engine.outputGain = 1.0f;
    LiveEQPanel panel (engine);
    EXPECT_DOUBLE_EQ (panel.volumeSlider.getValue(), 25.0);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.outputGain.load() != 1.0f; }, 5000));
    // 25% gives 0.25 squared, 0.0625, rather than a linear 0.25.
    EXPECT_NEAR (engine.outputGain.load(), 0.0625f, 1e-6f);
    EXPECT_TRUE (panel.volumeLabel.getText().startsWith ("25%"));
    EXPECT_EQ (panel.eqButton.getButtonText(), "EQ: OFF");
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_EQ (panel.channelCombo.getNumItems(), 20); // "(No Channel)" and all 19 channels
    EXPECT_EQ (panel.channelCombo.getSelectedId(), 1);
    EXPECT_TRUE (panel.isTimerRunning());
}

TEST (LiveEQPanel, FormatsPlayTimes)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Seconds are cut, not rounded, so 59.99 stays at 0:59. Negative and NaN times read 0:00, and
    // minutes run past 59 instead of turning into hours.
    for (auto c : {Case{75.9, "1:15"}, Case{0.0, "0:00"}, Case{-3.0, "0:00"}, Case{std::nan (""), "0:00"},
                   Case{59.99, "0:59"}, Case{3600.0, "60:00"}})
        EXPECT_EQ (LiveEQPanel::formatTime (c.seconds), juce::String (c.text)) << c.seconds;
}

TEST (LiveEQPanel, GainsAreKeptPerChannel)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setSize (836, 528);
    // Item ids start at 1 with "(No Channel)" while item indexes start at 0, so "FR Tweet" is
    // index 2 but id 3.
    panel.setChannels ({"fr_tw", "fl_wf"});
    ASSERT_EQ (panel.channelCombo.getNumItems(), 3);
    EXPECT_EQ (panel.channelCombo.getItemText (1), "FL Woof"); // table order, not set order
    EXPECT_EQ (panel.channelCombo.getItemText (2), "FR Tweet");

    panel.channelCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.currentChannel, "fr_tw");
    // One wheel unit is worth 0.5 dB: 6 units give 3 dB here, and 2 units give 1 dB in the last
    // step of this test.
    panel.eqDisplay->wheelAt (panel.eqDisplay->xForBand (20), 6.0f); // +3 dB at 2 kHz
    EXPECT_EQ (panel.channelEq.at ("fr_tw"), gainsWith ({{20, 3.0f}}));

    panel.toggleEq();
    panel.channelCombo.setSelectedId (2, juce::sendNotificationSync); // no stored gains: flat
    EXPECT_EQ (panel.eqGains, gainsWith ({}));
    EXPECT_EQ (panel.eqDisplay->bandGains, std::vector<float> (31, 0.0f));
    EXPECT_TRUE (panel.eqOn) << "the switch is not touched";

    panel.channelCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.eqGains, gainsWith ({{20, 3.0f}}));
    // Leaving a channel flattens the gains on screen but must not write that flat set over the
    // stored one.
    panel.channelCombo.setSelectedId (1, juce::sendNotificationSync); // "(No Channel)"
    EXPECT_EQ (panel.eqGains, gainsWith ({}));
    EXPECT_EQ (panel.channelEq.at ("fr_tw"), gainsWith ({{20, 3.0f}}));

    const auto storeBefore = panel.channelEq;
    panel.resetEq(); // no channel: the store stays
    EXPECT_EQ (panel.channelEq, storeBefore);
    panel.channelCombo.setSelectedId (3, juce::sendNotificationSync);
    // With a channel chosen, a reset removes its entry altogether instead of storing zeros.
    panel.resetEq();
    EXPECT_EQ (panel.channelEq.count ("fr_tw"), 0u);

    // A channel set without the current channel leaves no channel chosen; the gains stay in place.
    panel.eqDisplay->wheelAt (panel.eqDisplay->xForBand (3), 2.0f);
    // Unlike choosing "(No Channel)" by hand, which flattens the gains, losing the channel this
    // way keeps the 1 dB on band 3.
    panel.setChannels ({"fl_wf"});
    EXPECT_EQ (panel.channelCombo.getSelectedId(), 1);
    EXPECT_TRUE (panel.currentChannel.isEmpty());
    EXPECT_FLOAT_EQ (panel.eqGains[3], 1.0f);
}

TEST (LiveEQPanel, CorrectionsFromOtherScreensAddUpPerBandAndSwitchTheEqOn)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    panel.setChannels ({"fl_tw"});
    panel.channelCombo.setSelectedId (2, juce::sendNotificationSync);

    // The two 1 kHz corrections add up to 16 dB and are limited to 12 dB on band 17; 250 Hz falls
    // on band 11.
    panel.applyEqCorrections ({{1000.0f, 8.0f}, {1000.0f, 8.0f}, {250.0f, -3.5f}});
    EXPECT_EQ (panel.eqGains, gainsWith ({{17, 12.0f}, {11, -3.5f}}));
    EXPECT_FLOAT_EQ (panel.eqDisplay->bandGains[17], 12.0f);
    EXPECT_EQ (panel.channelEq.at ("fl_tw"), panel.eqGains);
    EXPECT_TRUE (panel.eqOn);
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_EQ (panel.eqButton.getButtonText(), "EQ: ON");

    panel.applyEqCorrections ({}); // flattens and keeps the EQ on
    EXPECT_EQ (panel.eqGains, gainsWith ({}));
    EXPECT_TRUE (engine.eqEnabled.load());

    // Auto EQ switches the EQ on, never off.
    panel.toggleEq();
    EXPECT_FALSE (engine.eqEnabled.load());
    panel.toggleAutoEq();
    EXPECT_EQ (panel.autoEqButton.getButtonText(), "Auto: ON");
    EXPECT_TRUE (engine.eqEnabled.load());
    panel.toggleAutoEq();
    EXPECT_EQ (panel.autoEqButton.getButtonText(), "Auto EQ");
    EXPECT_TRUE (engine.eqEnabled.load());
}

// Every way the screen's signal stops gives the shared analyser's user count back exactly once.
TEST (LiveEQPanel, TransferAnalyserUserCountReturnsOnEveryStopPath)
{
    const auto file = constantWav ("liveeq-count.wav", 1.0, 0.25f);
    struct Case
    {
        const char* path;
        std::function<void (LiveEQPanel&, AudioEngine&)> stop;
    };
    const Case cases[] = {
        {"play button", [] (LiveEQPanel& p, AudioEngine&) { p.playButton.triggerClick(); }},
        {"screen switch", [] (LiveEQPanel& p, AudioEngine&) { p.deactivate(); }},
        {"transfer view off", [] (LiveEQPanel& p, AudioEngine&) { p.toggleTransfer(); }},
        {"device stopped", [] (LiveEQPanel&, AudioEngine& e) { e.audioDeviceStopped(); }},
        {"file picked while playing, then stop",
         [&file] (LiveEQPanel& p, AudioEngine&)
         {
             p.loadAndPlay (file);
             // Loading again during playback must not take a second use, or the single stop below
             // would leave the count at 1.
             p.loadAndPlay (file);
             p.deactivate();
         }},
    };
    for (const auto& c : cases)
    {
        // A new engine for each path starts the count at 0. It is declared before the panel so
        // that it is destroyed after it.
        AudioEngine engine;
        LiveEQPanel panel (engine);
        panel.setVisible (true);
        // Switching the transfer view on takes no use by itself; the use is taken when playback
        // starts.
        panel.toggleTransfer();
        EXPECT_EQ (engine.transferUsers, 0) << "not playing: nothing taken";
        panel.togglePlay();
        ASSERT_TRUE (engine.playing.load()) << c.path;
        EXPECT_EQ (engine.transferUsers, 1) << c.path;
        EXPECT_EQ (panel.playButton.getButtonText(), "Stop");

        c.stop (panel, engine);
        // The device path stops the engine without calling the panel, so messages are pumped to
        // let the panel notice and give its use back.
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.transferUsers == 0; }, 5000))
            << c.path;
        EXPECT_FALSE (engine.transferAnalyser->enabled.load()) << c.path;
        // The juce::String makes this a comparison of text, not of pointers. Closing the transfer
        // view returns the use without being a stop of playback, so the checks for a stopped
        // player are skipped.
        if (c.path != juce::String ("transfer view off"))
        {
            ASSERT_TRUE (tzo::test::pumpMessagesUntil (
                [&] { return panel.playButton.getButtonText() == "Play"; }, 5000))
                << c.path;
            EXPECT_FALSE (engine.playing.load()) << c.path;
        }
        // Repeated deactivation must be harmless: a second release would take the count below 0.
        panel.deactivate();
        panel.deactivate();
        EXPECT_EQ (engine.transferUsers, 0) << c.path;
    }
}

TEST (LiveEQPanel, FilesLoadOrSayWhyNot)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    const auto bad = tzo::test::artifactsFolder().getChildFile ("not-audio.wav");
    // The extension promises audio but the content is text, so the load fails on reading. The
    // source then stays on pink noise, id 1.
    bad.replaceWithText ("plain text");
    panel.loadAndPlay (bad);
    EXPECT_EQ (panel.fileLabel.getText(), "Load failed: not-audio.wav");
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (panel.sourceCombo.getSelectedId(), 1);

    panel.sourceCombo.setSelectedId (2, juce::dontSendNotification);
    panel.fileChoiceCancelled(); // nothing loaded: back to pink noise
    EXPECT_EQ (panel.sourceCombo.getSelectedId(), 1);

    panel.loadAndPlay (constantWav ("liveeq-75s.wav", 75.9, 0.1f));
    EXPECT_EQ (panel.sourceCombo.getSelectedId(), 2);
    EXPECT_EQ (panel.fileLabel.getText(), "liveeq-75s.wav");
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.source.load(), 2);
    // Called directly so that the check does not depend on when the timer next fires.
    panel.refreshTransportRow();
    EXPECT_TRUE (panel.seekSlider.isVisible());
    EXPECT_EQ (panel.timeLabel.getText(), "0:00 / 1:15");

    // Dragging shows the time only; releasing asks the engine to seek.
    panel.seeking = true;
    // The slider holds a fraction of the length: 0.5 of 75.9 s is 37.95 s, shown cut to 0:37.
    // Until release the pending seek stays at -1, which means none is waiting.
    panel.seekSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (panel.timeLabel.getText(), "0:37 / 1:15");
    EXPECT_DOUBLE_EQ (engine.pendingSeekSec.load(), -1.0);
    panel.seekReleased();
    EXPECT_NEAR (engine.pendingSeekSec.load(), 37.95, 1e-3);
    panel.deactivate();
}

TEST (LiveEQPanel, FitsTheSmallestAndLargestWindows)
{
    AudioEngine engine;
    LiveEQPanel panel (engine);
    // Gains, a score, the transfer view and the file source are all set before the layout check,
    // so the panel is tested with its optional parts in use.
    panel.applyEqCorrections ({{100.0f, 4.0f}, {1000.0f, -3.0f}, {8000.0f, 6.0f}});
    panel.gauge->setScore (82.0f);
    panel.toggleTransfer();
    panel.sourceCombo.setSelectedId (2, juce::dontSendNotification);
    for (auto [w, h, name] :
         {std::tuple{836, 528, "liveeq-836x528"}, std::tuple{1656, 904, "liveeq-1656x904"}})
    {
        panel.setSize (w, h);
        // Hidden children are skipped, since their bounds do not affect what is seen.
        for (auto* c : panel.getChildren())
            if (c->isVisible())
            {
                EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << name << " " << c->getName();
            }
        EXPECT_GE (panel.eqDisplay->getHeight(), 150) << name;
        EXPECT_GT (panel.fileLabel.getWidth(), 0) << name;
        tzo::test::saveSnapshot (panel, name);
    }
}
