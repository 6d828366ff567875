#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"

// The RTA's transfer-function mode gives the engine's analyser back when the user leaves the screen.
TEST (ScreenWiring, LeavingTheRtaGivesTheTransferAnalyserBack)
{
    MainComponent mc;
    auto* rta = mc.panelAs<RTAPanel> ("rta");
    ASSERT_NE (rta, nullptr);
    const int before = mc.engine.transferUsers;
    mc.showPanel ("rta");
    rta->modeBox.setSelectedId (2, juce::sendNotificationSync);
    rta->togglePlay();
    EXPECT_EQ (mc.engine.transferUsers, before + 1);
    mc.showPanel ("device");
    EXPECT_EQ (mc.engine.transferUsers, before);
    EXPECT_FALSE (mc.engine.playing.load());
}

// The channel target reads the time-alignment results with their absolute levels each time it is shown, and
// its corrections open the live EQ.
TEST (ScreenWiring, ChannelTargetReadsResultsAndSendsCorrections)
{
    MainComponent mc;
    auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    ASSERT_NE (target, nullptr);
    ASSERT_NE (sweep, nullptr);
    ASSERT_TRUE (target->onApplyToLiveEq != nullptr);
    ASSERT_TRUE (target->bandProvider != nullptr);

    ChannelResult r;
    r.id = "fl_mw";
    r.name = "FL Midwoofer";
    r.colour = 0xff0077b6u;
    r.magDb = std::vector<float> (8193, 0.0f);
    r.phaseDeg = std::vector<float> (8193, 0.0f);
    r.levelDb = -17.5f;
    r.levelKnown = true;
    sweep->setResults ({r});

    mc.showPanel ("channel_target");
    ASSERT_EQ (target->measurements.size(), 1u);
    EXPECT_EQ (target->measurements[0].levelDb, -17.5f);
    EXPECT_TRUE (target->measurements[0].levelKnown);
    EXPECT_EQ (target->channelEntries.size(), 1u); // measured, though not switched on

    target->onApplyToLiveEq ({{1000.0f, 3.0f}});
    EXPECT_EQ (mc.getCurrentId(), "liveeq");
}
