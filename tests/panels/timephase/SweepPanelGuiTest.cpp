/*
 * Runs a whole session on the sweep screen against a simulated device: a click on the calibrate
 * button, then a click on a row's measure button for each of three channels. The test thread pumps
 * messages until the panel is busy and then idle before it reads a result. The device hears the
 * loopback scene during calibration and must get the speaker scene back before the first channel.
 * The finished screen is then written to a picture.
 */
#include <gtest/gtest.h>

#include "app/TZOLookAndFeel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

// The technician's road on the screen itself: calibrate the loopback, then measure three channels with their
// rows' "Measure" buttons, each on its own output.
TEST (SweepPanelGui, MeasuresThreeChannelsThroughTheScreensButtons)
{
    SimScene scene;
    scene.latencySamples = 480;
    scene.noiseDb = -62.0;
    // The second speaker's 0.6 and -1 return below as a delay near 0.6 ms and a negative polarity.
    scene.speakers = {
        {0, 2.4, -3.0, 1, 1800.0, 0.0}, {1, 0.6, -6.0, -1, 0.0, 0.0}, {2, 5.1, -9.0, 1, 0.0, 250.0}};
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;

    TZOLookAndFeel lookAndFeel;
    SweepPanel panel (rig.engine);
    panel.setLookAndFeel (&lookAndFeel);
    panel.setSize (1230, 700);
    panel.setChannels ({"fl_tw", "fr_tw", "sub_c"});

    auto waitIdle = [&] { return tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 60000); };

    auto loop = scene;
    loop.loopback = true;
    rig.device->setScene (loop);
    panel.getCalibrateButton().triggerClick();
    // triggerClick() only posts the click, so waiting for idle alone would succeed at once; seeing
    // busy first proves that the click arrived.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.isBusy(); }, 60000));
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (panel.isLoopbackCalibrated()) << panel.getStatusText();
    rig.device->setScene (scene);

    const char* ids[] = {"fl_tw", "fr_tw", "sub_c"};
    for (int i = 0; i < 3; ++i)
    {
        // Id 1 stands for all outputs, so output 2 has id 4.
        panel.getOutputBox().setSelectedId (scene.speakers[(size_t) i].output + 2,
                                            juce::sendNotificationSync);
        auto widgets = panel.getRowWidgets (ids[i]);
        ASSERT_NE (widgets.measureButton, nullptr);
        widgets.measureButton->triggerClick();
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.isBusy(); }, 60000));
        ASSERT_TRUE (waitIdle());
        ASSERT_EQ (panel.getMeasurements().count (ids[i]), 1u) << panel.getStatusText();
        EXPECT_TRUE (widgets.stateLabel->getText().contains ("ms / SNR"));
    }
    EXPECT_NEAR (panel.getMeasurements().at ("fr_tw").delayMs, 0.6f, 0.021f);
    EXPECT_FALSE (panel.getMeasurements().at ("fr_tw").polarityPositive);
    EXPECT_EQ (panel.getTableModel().rows.size(), 3u);
    EXPECT_TRUE (panel.getAdviceText().contains ("Sub Center is furthest")) << panel.getAdviceText();
    EXPECT_EQ (panel.getFrequencyChart().getTraces().size(), 3u);

    auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    auto file = tzo::test::artifactsFolder().getChildFile ("sweep_panel.png");
    // FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    out.flush();
    panel.setLookAndFeel (nullptr);
}
