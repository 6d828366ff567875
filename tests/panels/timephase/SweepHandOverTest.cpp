#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <memory>
#include <utility>

namespace
{
SimScene twoSpeakers()
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.speakers = {{0, 2.0, 0.0, 1}, {1, 3.5, -3.0, -1}};
    return scene;
}

/** The time-alignment screen on the Simulated device with a receiver that, as the program's do, takes each
    result in a hand-over step of its own after the screen's own steps. */
struct HandOverRig
{
    tzo::test::SimRig rig{48000.0, twoSpeakers()};
    std::unique_ptr<SweepPanel> panel = std::make_unique<SweepPanel> (rig.engine);
    int heard = 0, receiverSteps = 0;
    std::vector<float> heardMagDb;
    /** Posted once from the receiver: it runs between two steps of a hand-over. */
    std::function<void()> betweenSteps;

    HandOverRig()
    {
        panel->setSize (1230, 700);
        panel->onChannelMeasured =
            [this] (const juce::String&, SharedCurve, double, SharedCurve magDb, SharedCurve)
        {
            ++heard;
            heardMagDb = magDb;
            // Every chart has the channel before the receivers get it.
            for (auto* chart :
                 {&panel->getImpulseChart(), &panel->getFrequencyChart(), &panel->getPhaseChart()})
                EXPECT_EQ (chart->getTraces().size(), panel->getMeasurements().size());
            panel->addHandOverStep (
                [this]
                {
                    ++receiverSteps;
                    EXPECT_EQ (receiverSteps, heard);
                });
            EXPECT_TRUE (panel->isBusy()) << "a receiver's step is still to come";
            if (auto action = std::exchange (betweenSteps, nullptr))
                juce::MessageManager::callAsync (action);
        };
    }

    void start (const juce::String& id, int output)
    {
        panel->getOutputBox().setSelectedId (output + 2, juce::sendNotificationSync);
        panel->startMeasurement (id);
    }

    bool waitUntilIdle()
    {
        return tzo::test::pumpMessagesUntil ([this] { return panel == nullptr || !panel->isBusy(); }, 60000);
    }
};

void expectTracesShow (SweepPanel& panel, const juce::String& id)
{
    ASSERT_EQ (panel.getMeasurements().count (id), 1u);
    const auto& m = panel.getMeasurements().at (id);
    const auto colour = panel.getChannelColour (id).getARGB();
    const auto name = SweepPanel::displayNameFor (id);
    const std::pair<SweepChart*, SweepChart::Trace> expected[] = {
        {&panel.getImpulseChart(),
         SweepChart::impulseTrace (m.ir, m.sampleRate,
                                   m.delayMs - (float) panel.getZeroOffsetSlider().getValue(), colour, name,
                                   m.visible)},
        {&panel.getFrequencyChart(),
         SweepChart::binTrace (m.dispMagDb, m.sampleRate, colour, name, m.visible)},
        {&panel.getPhaseChart(),
         SweepChart::binTrace (m.dispPhaseDeg, m.sampleRate, colour, name, m.visible)},
    };
    for (const auto& [chart, trace] : expected)
    {
        SCOPED_TRACE (chart->getMode());
        ASSERT_EQ (chart->getTraces().count (id), 1u);
        const auto& shown = chart->getTraces().at (id);
        EXPECT_EQ (shown.x, trace.x);
        EXPECT_EQ (shown.y, trace.y);
        EXPECT_EQ (shown.colour, trace.colour);
        EXPECT_EQ (shown.name, trace.name);
        EXPECT_EQ (shown.visible, trace.visible);
    }
}
} // namespace

// A result is shown in steps; the screen stays busy until the last receiver has it, and the traces made on
// the analysis thread are the traces the screen would have made itself.
TEST (SweepHandOverE2E, e2e_TheScreenIsBusyUntilEveryReceiverHasTheChannel)
{
    HandOverRig r;
    ASSERT_NE (r.rig.device, nullptr) << r.rig.error;
    for (const auto* id : {"fl_tw", "fr_tw"})
    {
        SCOPED_TRACE (id);
        const int before = r.heard;
        r.start (id, juce::String (id) == "fl_tw" ? 0 : 1);
        bool stoppedBeingBusyEarly = false;
        ASSERT_TRUE (tzo::test::pumpMessagesUntil (
            [&]
            {
                if (!r.panel->isBusy() && r.receiverSteps != before + 1)
                    stoppedBeingBusyEarly = true;
                return !r.panel->isBusy();
            },
            60000));
        EXPECT_FALSE (stoppedBeingBusyEarly);
        EXPECT_EQ (r.heard, before + 1);
        EXPECT_EQ (r.receiverSteps, before + 1);
        expectTracesShow (*r.panel, id);
        EXPECT_EQ (r.heardMagDb, r.panel->getMeasurements().at (id).dispMagDb);
        EXPECT_TRUE (r.panel->getStatusText().startsWith ("Done: " + juce::String (id)));
    }
    EXPECT_EQ (r.panel->getTableModel().rows.size(), 2u);
}

// Whatever the user does between two steps of a hand-over, nothing is lost and nothing crashes: the steps
// still due run first (or with the screen, when it is closed).
TEST (SweepHandOverE2E, e2e_ActionsBetweenHandOverStepsLoseNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (HandOverRig&)> action;
        std::function<void (HandOverRig&)> check;
    };
    const Case cases[] = {
        {"leave the screen",
         [] (HandOverRig& r)
         {
             r.panel->deactivate();
             r.panel->setVisible (false);
         },
         [] (HandOverRig& r)
         {
             EXPECT_EQ (r.receiverSteps, 1);
             expectTracesShow (*r.panel, "fl_tw");
         }},
        {"reset", [] (HandOverRig& r) { r.panel->getResetButton().onClick(); },
         [] (HandOverRig& r)
         {
             EXPECT_EQ (r.receiverSteps, 1);
             EXPECT_TRUE (r.panel->getMeasurements().empty());
             for (auto* chart :
                  {&r.panel->getImpulseChart(), &r.panel->getFrequencyChart(), &r.panel->getPhaseChart()})
                 EXPECT_TRUE (chart->getTraces().empty());
             EXPECT_TRUE (r.panel->getTableModel().rows.empty());
         }},
        {"measure another channel", [] (HandOverRig& r) { r.start ("fr_tw", 1); },
         [] (HandOverRig& r)
         {
             EXPECT_EQ (r.heard, 2);
             EXPECT_EQ (r.receiverSteps, 2);
             expectTracesShow (*r.panel, "fl_tw");
             expectTracesShow (*r.panel, "fr_tw");
         }},
        {"change the smoothing",
         [] (HandOverRig& r) { r.panel->getSmoothingBox().setSelectedId (5, juce::sendNotificationSync); },
         [] (HandOverRig& r)
         {
             EXPECT_EQ (r.receiverSteps, 1);
             EXPECT_EQ (r.panel->getSmoothingWidth(), 1.0f);
             expectTracesShow (*r.panel, "fl_tw");
         }},
        {"close the screen", [] (HandOverRig& r) { r.panel.reset(); },
         [] (HandOverRig& r) { EXPECT_EQ (r.receiverSteps, 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HandOverRig r;
        ASSERT_NE (r.rig.device, nullptr) << r.rig.error;
        bool acted = false;
        r.betweenSteps = [&r, &c, &acted]
        {
            acted = true;
            c.action (r);
        };
        r.start ("fl_tw", 0);
        ASSERT_TRUE (r.waitUntilIdle());
        ASSERT_TRUE (acted);
        ASSERT_TRUE (tzo::test::flushMessages());
        EXPECT_TRUE (r.panel == nullptr || !r.panel->isBusy());
        c.check (r);
    }
}

// The Simulated device stops calling back in the middle of a sweep, with a word (a server that goes away) or
// without (an unplugged device): the measurement ends with a sentence, the screen is not left busy, and the
// device opened again measures.
TEST (SweepHandOverE2E, e2e_ADeviceThatStopsMidSweepEndsTheMeasurementWithASentence)
{
    const std::pair<const char*, void (SimulatedAudioDevice::*)()> failures[] = {
        {"stops", &SimulatedAudioDevice::simulateFailure},
        {"falls silent", &SimulatedAudioDevice::simulateSilentStall},
    };
    for (const auto& [what, fail] : failures)
    {
        SCOPED_TRACE (what);
        HandOverRig r;
        ASSERT_NE (r.rig.device, nullptr) << r.rig.error;
        r.rig.device->setManualStepping (true);
        r.panel->getLengthBox().setSelectedId (2, juce::dontSendNotification); // 1 s, 94 blocks of 512
        r.start ("fl_tw", 0);
        ASSERT_EQ (r.rig.device->processBlocks (40), 40);
        (r.rig.device->*fail)();
        r.rig.device->processBlocks (1);
        ASSERT_TRUE (r.panel->isMeasuring());

        // Given up once nothing came for the margin past the recording's expected end; generous for a busy
        // machine, and done as soon as it happens.
        const int allowedMs = 1500 + SweepPanel::measurementMarginMs + 30000;
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !r.panel->isBusy(); }, allowedMs))
            << r.panel->describeBusyState();
        EXPECT_TRUE (r.panel->getStatusText().startsWith (
            "Measurement stopped: the recording did not complete in time."))
            << r.panel->getStatusText();
        EXPECT_EQ (r.panel->getRowWidgets ("fl_tw").stateLabel->getText(), "Failed");
        EXPECT_TRUE (r.panel->getMeasurements().empty());
        EXPECT_EQ (r.heard, 0);

        // Opened again, the device measures.
        tzo::test::SimulatedSetup how;
        how.rate = 48000.0;
        how.speed = 0.0;
        const auto scene = twoSpeakers();
        ASSERT_NE (tzo::test::openSimulated (r.rig.engine.deviceManager, &scene, how), nullptr);
        r.start ("fl_tw", 0);
        ASSERT_TRUE (r.waitUntilIdle()) << r.panel->describeBusyState();
        EXPECT_EQ (r.panel->getMeasurements().count ("fl_tw"), 1u) << r.panel->getStatusText();
    }
}
